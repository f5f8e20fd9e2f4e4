// Bodies of the MAIL_SET and MAIL_TRAP mails and their codec.
//
// Both bodies are laid out as images of a registry object header whose words carry other
// meanings; they follow the 20-byte mail_header. Only the functions below touch their bytes:
// the *_fill functions write a whole mail into a buffer the caller sized with *_size (the header
// stays zero for the sender to fill), the *_decode functions check a received mail against its
// length before they hand out anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "runtime/le.h"
#include "runtime/obj.h"
#include "runtime/vipc.h"

namespace rt {

inline constexpr char NO_OBJECT_NAME[] = "NOOBJNEEDED";

// Body of MAIL_SET, followed by the value bytes, a NUL and 3 reserved bytes.
struct set_body {
  le_i32 owner;  // the object file's first word
  unsigned char reserved0[100];
  char regname[OBJ_NAME_SIZE];  // selects the object
  le_i32 operation;             // 1 (check) on the first pass, 2 (apply) on the second
  unsigned char reserved1[64];
  le_i32 mail_length;   // value length + 272
  le_u32 item_index;    // 0-based, in descriptor order
  le_i32 value_length;  // the reader takes its low 16 bits
  unsigned char reserved2[4];
};
static_assert(sizeof(set_body) == 0xF8);
static_assert(offsetof(set_body, owner) == 0x00);
static_assert(offsetof(set_body, reserved0) == 0x04);
static_assert(offsetof(set_body, regname) == 0x68);
static_assert(offsetof(set_body, operation) == 0xA4);
static_assert(offsetof(set_body, reserved1) == 0xA8);
static_assert(offsetof(set_body, mail_length) == 0xE8);
static_assert(offsetof(set_body, item_index) == 0xEC);
static_assert(offsetof(set_body, value_length) == 0xF0);
static_assert(offsetof(set_body, reserved2) == 0xF4);
static_assert(std::is_trivially_copyable_v<set_body>);

// Body of MAIL_TRAP, followed by the item ids (32-bit each), the NUL-terminated trap text and
// 4 spare bytes.
struct trap_body {
  unsigned char reserved0[104];
  char regname[OBJ_NAME_SIZE];  // the trap's object, or NO_OBJECT_NAME
  le_i32 trap_id;
  le_i32 index[OBJ_MAX_INDEX];  // the object's instance index when item ids are given
  le_i32 index_count;
  le_i32 total_length;  // of the whole mail, header included
  le_i32 id_count;
  unsigned char reserved1[8];
};
static_assert(sizeof(trap_body) == 0xF8);
static_assert(offsetof(trap_body, regname) == 0x68);
static_assert(offsetof(trap_body, trap_id) == 0xA4);
static_assert(offsetof(trap_body, index) == 0xA8);
static_assert(offsetof(trap_body, index_count) == 0xE4);
static_assert(offsetof(trap_body, total_length) == 0xE8);
static_assert(offsetof(trap_body, id_count) == 0xEC);
static_assert(offsetof(trap_body, reserved1) == 0xF0);
static_assert(std::is_trivially_copyable_v<trap_body>);

inline constexpr size_t SET_MAIL_FIXED = MAIL_HEADER_SIZE + sizeof(set_body);    // 268
inline constexpr size_t TRAP_MAIL_FIXED = MAIL_HEADER_SIZE + sizeof(trap_body);  // 268

enum class MailDecode { ok, malformed };

// A MAIL_SET as the agent reads it. Pointers point into the decoded mail.
struct SetRequest {
  const char *regname;  // NUL-terminated within its 60 bytes
  int32_t operation;
  uint32_t item_index;
  uint16_t value_length;
  const unsigned char *value;  // value_length bytes
};

// A MAIL_TRAP as the peer reads it. Pointers point into the decoded mail.
struct TrapMail {
  const char *regname;
  int32_t trap_id;
  int32_t index[OBJ_MAX_INDEX];
  int32_t index_count;
  int32_t total_length;
  uint32_t id_count;
  const unsigned char *ids;  // id_count little-endian 32-bit words
  const char *text;          // NUL-terminated
  size_t text_length;

  int32_t id(size_t i) const;
};

// Total length of a SET mail with a value of value_length bytes: value_length + 272.
constexpr size_t set_mail_size(uint16_t value_length) { return SET_MAIL_FIXED + value_length + 4; }

// Writes the body of a SET mail into mail (set_mail_size(value_length) bytes, zeroed first).
// False when the registry name does not fit its 60 bytes with its NUL.
[[nodiscard]] bool set_mail_fill(unsigned char *mail, int32_t owner, const char *regname,
                                 int32_t operation, uint32_t item_index, const unsigned char *value,
                                 uint16_t value_length);

// Rewrites the operation word of a filled SET mail (the peer's apply pass reuses the check mail).
void set_mail_operation(unsigned char *mail, int32_t operation);

// Checks a received SET mail of length bytes: the fixed part is there, the registry name holds a
// NUL within its 60 bytes and the value fits in what was received.
[[nodiscard]] MailDecode set_mail_decode(const unsigned char *mail, size_t length, SetRequest &out);

// Total length of a trap mail with id_count ids and a text of text_length characters:
// 273 + 4 * id_count + text_length. 0 when that overflows.
size_t trap_mail_size(size_t id_count, size_t text_length);

// Writes the body of a trap mail into mail (trap_mail_size(...) bytes, zeroed first). With ids,
// the object's instance index and count go with them; without, the count is 0. A null regname
// becomes NO_OBJECT_NAME; a longer one than 59 characters is cut.
void trap_mail_fill(unsigned char *mail, size_t total, const char *regname, int32_t trap_id,
                    const int32_t *index, int32_t index_count, const int32_t *ids, size_t id_count,
                    const char *text, size_t text_length);

// Checks a received trap mail of length bytes: the fixed part, the ids and a NUL-terminated text
// all lie within it, the names are terminated and the counts in range.
[[nodiscard]] MailDecode trap_mail_decode(const unsigned char *mail, size_t length, TrapMail &out);

}  // namespace rt
