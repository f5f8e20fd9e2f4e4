// The suite's local wire format on its one System V message queue: mailbox numbers, the 20-byte
// mail header and the mail commands.
//
// A mailbox is a message type on the queue: 1 is the peer manager, an agent's mailbox is its
// process id. On the queue a mail is one message whose type is the destination mailbox and whose
// text is the rest of the mail, from offset 4 to the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "runtime/le.h"

namespace rt {

// ftok project id of the queue key; ftok keeps its low 8 bits (0x23).
inline constexpr int MBOX_PROJECT_ID = 0x16323;

// The peer manager's main mailbox.
inline constexpr int32_t PEER_MBOX = 1;

// Mail commands (the command word of the header).
inline constexpr int32_t MAIL_STOP = 1;
inline constexpr int32_t MAIL_CONNECT = 2;
inline constexpr int32_t MAIL_DISCONNECT = 3;
inline constexpr int32_t MAIL_PING = 11;
inline constexpr int32_t MAIL_DEBUG = 14;
inline constexpr int32_t MAIL_ACK = 15;
inline constexpr int32_t MAIL_NAK = 16;
inline constexpr int32_t MAIL_STOP_ALL = 17;
inline constexpr int32_t MAIL_CONFIG_SETS = 18;
inline constexpr int32_t MAIL_CONFIG_TRAPS = 19;
inline constexpr int32_t MAIL_SET = 23;
inline constexpr int32_t MAIL_TRAP = 25;
inline constexpr int32_t MAIL_DUMP = 26;

// Receive buffers: an agent takes mails of up to 2048 bytes, the peer manager up to 4096.
inline constexpr size_t AGENT_MAIL_MAX = 2048;
inline constexpr size_t PEER_MAIL_MAX = 4096;

// The first 20 bytes of every mail. A reply is this header alone: destination = the request's
// sender, handle = the request's handle word, sender = the replier, tid = the request's tid.
struct mail_header {
  le_i32 dest;     // destination mailbox: the message type on the queue
  le_i32 handle;   // the sender's queue handle; a reply copies it from the request
  le_i32 sender;   // where replies go
  le_i32 tid;      // transaction id from mbox_next_tid; a reply carries the request's id
  le_i32 command;  // MAIL_*
};

inline constexpr size_t MAIL_HEADER_SIZE = 20;
static_assert(sizeof(mail_header) == MAIL_HEADER_SIZE);
static_assert(offsetof(mail_header, dest) == 0);
static_assert(offsetof(mail_header, handle) == 4);
static_assert(offsetof(mail_header, sender) == 8);
static_assert(offsetof(mail_header, tid) == 12);
static_assert(offsetof(mail_header, command) == 16);
static_assert(std::is_trivially_copyable_v<mail_header>);

}  // namespace rt
