// Records the peer exchanges with the management board: the board device's request block and
// query, the board's answer, and the trap record built from a trap request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "runtime/le.h"

struct snmp_pdu;

namespace peer {

// Argument of BOARD_IOCTL: where the request message and the reply buffer are (addresses below
// 4 GiB) and their sizes.
struct board_request {
  rt::le_u32 message;
  rt::le_u16 message_length;
  rt::le_u16 reserved0;
  rt::le_u32 reply;
  rt::le_u16 reply_size;
  rt::le_u16 reserved1;
};
static_assert(sizeof(board_request) == 16);
static_assert(offsetof(board_request, message) == 0 &&
              offsetof(board_request, message_length) == 4 &&
              offsetof(board_request, reserved0) == 6 && offsetof(board_request, reply) == 8 &&
              offsetof(board_request, reply_size) == 12 &&
              offsetof(board_request, reserved1) == 14);
static_assert(std::is_trivially_copyable_v<board_request>);

// The board query (command 2) and its reply, whose byte 68 is the board type.
struct board_query_msg {
  rt::le_u16 length;  // 8
  rt::le_u16 reserved0;
  rt::le_u16 command;  // 2
  rt::le_u16 reserved1;
};
static_assert(sizeof(board_query_msg) == 8);
static_assert(offsetof(board_query_msg, length) == 0 && offsetof(board_query_msg, reserved0) == 2 &&
              offsetof(board_query_msg, command) == 4 && offsetof(board_query_msg, reserved1) == 6);
static_assert(std::is_trivially_copyable_v<board_query_msg>);

inline constexpr uint16_t BOARD_QUERY_COMMAND = 2;
inline constexpr size_t BOARD_QUERY_REPLY_SIZE = 100;
inline constexpr size_t BOARD_TYPE_OFFSET = 68;

// The board's answer to a trap record; the bytes not named are not read.
struct board_reply {
  unsigned char reserved0[4];
  rt::le_i16 status;  // -1 is an error
  unsigned char reserved1[2];
  rt::le_u32 result;  // non-zero is an error
};
static_assert(sizeof(board_reply) == 12);
static_assert(offsetof(board_reply, status) == 4 && offsetof(board_reply, result) == 8);
static_assert(std::is_trivially_copyable_v<board_reply>);

// Fixed part of a trap record; the variables follow it.
struct zeb_trap_header {
  rt::le_u16 length;  // of the whole record
  rt::le_u16 word1;   // 0
  rt::le_u16 word2;   // 14
  rt::le_u16 word3;   // 0
  rt::le_u32 generic;
  rt::le_u32 specific;
  rt::le_u32 var_count;
  rt::le_u32 enterprise_length;
  rt::le_u32 enterprise[7];
};
static_assert(sizeof(zeb_trap_header) == 52);
static_assert(offsetof(zeb_trap_header, word1) == 2 && offsetof(zeb_trap_header, word2) == 4 &&
              offsetof(zeb_trap_header, word3) == 6 && offsetof(zeb_trap_header, generic) == 8 &&
              offsetof(zeb_trap_header, specific) == 12 &&
              offsetof(zeb_trap_header, var_count) == 16 &&
              offsetof(zeb_trap_header, enterprise_length) == 20 &&
              offsetof(zeb_trap_header, enterprise) == 24);
static_assert(std::is_trivially_copyable_v<zeb_trap_header>);

// Head of one variable; then the OID words and the value bytes.
struct zeb_var_header {
  rt::le_u32 type;  // ASN.1 tag; Counter and Gauge travel as INTEGER
  rt::le_u32 oid_length;
  rt::le_u32 value_length;
};
static_assert(sizeof(zeb_var_header) == 12);
static_assert(offsetof(zeb_var_header, oid_length) == 4 &&
              offsetof(zeb_var_header, value_length) == 8);
static_assert(std::is_trivially_copyable_v<zeb_var_header>);

inline constexpr size_t ZEB_RECORD_BUFFER = 4104;
// The largest record sent: one channel descriptor.
inline constexpr size_t ZEB_RECORD_MAX = 4096;

// Writes the trap record of trap_id from the trap request into record. *length goes in as the
// buffer's size and comes back as the record's length. Variables that do not fit are left out
// (one log line names how many). 0, or -1 when not even the fixed part fits.
int zeb_trap_build(int32_t trap_id, const snmp_pdu *request, unsigned char *record, size_t *length);

}  // namespace peer
