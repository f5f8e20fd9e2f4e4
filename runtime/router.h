// The router link between the peer manager and the master agent's extension.
//
// Every datagram of the link is one 404-byte `router_frame` on 127.0.0.1: the extension listens at
// the port base, the peer at the port base plus 10. Byte 0 is the frame type; integers are 32-bit
// little-endian. This header holds the wire images and their codec, shared by both ends; nothing
// else touches a frame's bytes.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "runtime/le.h"

namespace rt {

inline constexpr std::size_t ROUTER_FRAME_SIZE = 404;
inline constexpr std::size_t ROUTER_OID_MAX = 30;     // words of an OID in a frame
inline constexpr std::size_t ROUTER_VALUE_MAX = 256;  // value bytes in a frame
inline constexpr std::size_t ROUTER_NAME_SIZE = 84;   // registration name with its NUL
inline constexpr int ROUTER_PORT_BASE_DEFAULT = 25375;
inline constexpr int ROUTER_PEER_PORT_OFFSET = 10;  // the peer's port is base + 10
inline constexpr int ROUTER_PORT_BASE_MAX = 65525;  // so that base + 10 is still a port

// 1.3.6.1.4.1.94761: the maker's enterprise arc; a registered subtree is one arc below it.
inline constexpr std::array<uint32_t, 7> VELTRA_OID = {1, 3, 6, 1, 4, 1, 94761};
inline constexpr std::size_t VELTRA_GROUP_WORD = 7;  // word of the group arc

enum RouterFrameType : uint8_t {
  ROUTER_REGISTER = 1,
  ROUTER_UNREGISTER = 2,
  ROUTER_REPLY = 8,
  ROUTER_REQUEST = 135,
  ROUTER_RESTART = 138,
};

enum RouterRequestType : int32_t {
  REQ_GET = 1,
  REQ_GETNEXT = 2,
  REQ_SET = 13,
  REQ_SET_CLEANUP = 14,
};

enum router_value_type : int32_t {
  ROUTER_VALUE_ERROR = 0,
  ROUTER_VALUE_INTEGER = 1,
  ROUTER_VALUE_OCTETS = 2,
  ROUTER_VALUE_OID = 3,
  ROUTER_VALUE_COUNTER = 6,
  ROUTER_VALUE_IPADDRESS = 7,
  ROUTER_VALUE_GAUGE = 8,
};

// The integer field of an error reply (value type 0): 0, or the SNMP error status the peer asks
// the extension to report. wrongValue: the object cannot hold the value as it came.
inline constexpr int32_t ROUTER_ERROR_WRONG_VALUE = 10;

// Wire image of a register frame (type 1).
struct RouterRegisterImage {
  uint8_t type;
  uint8_t reserved1[7];
  char name[ROUTER_NAME_SIZE];
  le_i32 port;
  le_i32 subtree;
  le_i32 pid;
  uint8_t reserved2[300];
};

// Wire image of an unregister frame (type 2).
struct RouterUnregisterImage {
  uint8_t type;
  uint8_t reserved1[7];
  le_i32 subtree;
  uint8_t reserved2[392];
};

// Wire image shared by the request (type 135) and the reply (type 8). A reply keeps
// request_type 0 and has value_type; a request leaves value_type 0.
struct RouterDataImage {
  uint8_t type;
  uint8_t reserved1[7];
  le_i32 request_type;
  le_u32 oid[ROUTER_OID_MAX];
  le_u32 oid_length;
  le_i32 int_value;
  uint8_t value[ROUTER_VALUE_MAX];
  le_u32 value_length;
  le_i32 value_type;
};

static_assert(sizeof(RouterRegisterImage) == ROUTER_FRAME_SIZE);
static_assert(offsetof(RouterRegisterImage, reserved1) == 1);
static_assert(offsetof(RouterRegisterImage, name) == 8);
static_assert(offsetof(RouterRegisterImage, port) == 92);
static_assert(offsetof(RouterRegisterImage, subtree) == 96);
static_assert(offsetof(RouterRegisterImage, pid) == 100);
static_assert(offsetof(RouterRegisterImage, reserved2) == 104);
static_assert(sizeof(RouterUnregisterImage) == ROUTER_FRAME_SIZE);
static_assert(offsetof(RouterUnregisterImage, subtree) == 8);
static_assert(offsetof(RouterUnregisterImage, reserved2) == 12);
static_assert(sizeof(RouterDataImage) == ROUTER_FRAME_SIZE);
static_assert(offsetof(RouterDataImage, request_type) == 8);
static_assert(offsetof(RouterDataImage, oid) == 12);
static_assert(offsetof(RouterDataImage, oid_length) == 132);
static_assert(offsetof(RouterDataImage, int_value) == 136);
static_assert(offsetof(RouterDataImage, value) == 140);
static_assert(offsetof(RouterDataImage, value_length) == 396);
static_assert(offsetof(RouterDataImage, value_type) == 400);
static_assert(std::is_trivially_copyable_v<RouterRegisterImage> &&
              std::is_trivially_copyable_v<RouterUnregisterImage> &&
              std::is_trivially_copyable_v<RouterDataImage>);

using RouterFrame = std::array<uint8_t, ROUTER_FRAME_SIZE>;

// A decoded register frame.
struct RouterRegistration {
  char name[ROUTER_NAME_SIZE];  // always NUL-terminated
  int32_t port;
  int32_t subtree;
  int32_t pid;
};

// A decoded request or reply. oid_length and value_length never exceed their arrays.
struct RouterData {
  uint8_t type = ROUTER_REQUEST;
  int32_t request_type = 0;
  uint32_t oid[ROUTER_OID_MAX] = {};
  uint32_t oid_length = 0;
  int32_t int_value = 0;
  uint8_t value[ROUTER_VALUE_MAX] = {};
  uint32_t value_length = 0;
  int32_t value_type = ROUTER_VALUE_ERROR;
};

enum class RouterDecode {
  OK,
  WRONG_SIZE,        // not exactly 404 bytes
  WRONG_TYPE,        // byte 0 is not the type asked for
  BAD_OID_LENGTH,    // 0 or more than 30 words
  BAD_VALUE_LENGTH,  // more than 256 bytes
};

// The frame type of a datagram, or 0 when it is not exactly one frame long.
uint8_t router_frame_type(const uint8_t *bytes, std::size_t length);

// Encoders: a whole frame, every byte not named by the form set to 0. A name longer than 83
// characters is cut; encode_data cuts nothing (its lengths are bounded by RouterData).
RouterFrame router_encode_register(const char *name, int32_t port, int32_t subtree, int32_t pid);
RouterFrame router_encode_unregister(int32_t subtree);
RouterFrame router_encode_restart();
RouterFrame router_encode_data(const RouterData &data);

// Decoders. On BAD_OID_LENGTH or BAD_VALUE_LENGTH the out record still carries the type, the
// request type and the integer value, with both lengths 0, so that the caller can answer it.
[[nodiscard]] RouterDecode router_decode_register(const uint8_t *bytes, std::size_t length,
                                                  RouterRegistration &out);
[[nodiscard]] RouterDecode router_decode_unregister(const uint8_t *bytes, std::size_t length,
                                                    int32_t &subtree);
[[nodiscard]] RouterDecode router_decode_data(const uint8_t *bytes, std::size_t length,
                                              RouterData &out);

// 127.0.0.1 at port: both ends of the link live on the loopback address.
sockaddr_in router_loopback(int port);

// The dotted text of an address, for log lines (in the caller's string: threads log these).
std::string router_address_text(in_addr address);

// The port base from "/opt/veltra/sbx.conf" (under $SBX_ROOT), key "sbxXSocketBase".
struct RouterPortBase {
  enum Source { FILE_VALUE, DEFAULT, OUT_OF_RANGE } source;
  int port;   // the base to use
  long read;  // the number read from the file (for the OUT_OF_RANGE warning)
};
RouterPortBase router_read_port_base();
// The same from text already read (one line per '\n'); exposed for tests.
RouterPortBase router_parse_port_base(const char *text);

}  // namespace rt
