// Channels of the channel-interface driver (/dev/vltci): the control block, open and close,
// sending and receiving one message through the descriptor rings, and the error texts.
//
// A channel is used by one thread at a time (the peer's main thread); its rings are shared with
// the board under the rules of boardshare.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "runtime/le.h"

namespace peer {

// Error codes of the channel calls (ci_error_text has the texts of 0-39).
enum CiError : int {
  CI_OK = 0,
  CI_NOT_LOADED = 1,
  CI_NO_MEMORY = 3,
  CI_BAD_COUNT = 5,
  CI_BAD_SIZE = 6,
  CI_SEND_FULL = 20,
  CI_RECV_EMPTY = 21,
  CI_TOO_LONG = 22,
  CI_NEED_KEY = 26,
  CI_POLL_ONLY = 33,
  CI_RESET = 38,
  CI_BAD_PARAMETER = 39,
};

inline constexpr int CI_STATUS_REQUEST = 4;  // status word on the way in
inline constexpr size_t CI_NAME_SIZE = 128;
inline constexpr size_t CI_PARAMS_SIZE = 64;
inline constexpr uint32_t CI_MAX_COUNT = 4096;
inline constexpr uint32_t CI_MAX_SIZE = 4096;

// One direction of a channel, filled by the driver.
struct ci_ring_ref {
  rt::le_u32 slots;      // address of the ring's slots (below 4 GiB)
  rt::le_u32 reserved0;  // the driver's
  rt::le_u32 buffers;    // address of buffer 0; buffer i lies at buffers + (i << size_log2)
  rt::le_u32 reserved1;
  rt::le_u32 size_log2;  // low 4 bits: log2 of the buffer size
  rt::le_u32 reserved2;
};
static_assert(sizeof(ci_ring_ref) == 24);
static_assert(offsetof(ci_ring_ref, slots) == 0 && offsetof(ci_ring_ref, buffers) == 8 &&
              offsetof(ci_ring_ref, size_log2) == 16 && offsetof(ci_ring_ref, reserved2) == 20);

// The control block of ioctl CI_IOCTL_OPEN, kept as the channel handle (calloc'ed, freed by
// ci_close_channel).
struct ci_channel {
  unsigned char reserved0[64];
  rt::le_u32 params;  // address of a parameter block, or 0
  rt::le_u32 send_count;
  rt::le_u32 send_size;
  rt::le_u32 recv_count;
  rt::le_u32 recv_size;
  rt::le_u32 want_name;     // 1: the driver returns the channel's name
  char name[CI_NAME_SIZE];  // returned by the driver; given by the caller for an open by name
  ci_ring_ref send;
  ci_ring_ref recv;
  rt::le_u32 doorbell;  // address of the channel's doorbell word
  unsigned char reserved1[76];
  rt::le_i32 status;   // CI_STATUS_REQUEST on the way in; 0 or an error code back
  rt::le_u32 timeout;  // 0 here
  rt::le_i32 fd;       // the channel device, stored by the peer after a successful open
};
static_assert(sizeof(ci_channel) == 356);
static_assert(offsetof(ci_channel, params) == 64);
static_assert(offsetof(ci_channel, send_count) == 68);
static_assert(offsetof(ci_channel, send_size) == 72);
static_assert(offsetof(ci_channel, recv_count) == 76);
static_assert(offsetof(ci_channel, recv_size) == 80);
static_assert(offsetof(ci_channel, want_name) == 84);
static_assert(offsetof(ci_channel, name) == 88);
static_assert(offsetof(ci_channel, send) == 216);
static_assert(offsetof(ci_channel, recv) == 240);
static_assert(offsetof(ci_channel, doorbell) == 264);
static_assert(offsetof(ci_channel, reserved1) == 268);
static_assert(offsetof(ci_channel, status) == 344);
static_assert(offsetof(ci_channel, timeout) == 348);
static_assert(offsetof(ci_channel, fd) == 352);
static_assert(std::is_trivially_copyable_v<ci_channel> && alignof(ci_channel) == 1);

// Which ring of a channel: the send ring or the receive ring.
inline constexpr int CI_SEND = 0;
inline constexpr int CI_RECV = 1;

// Stores an option word (0 becomes -1) that nothing reads. 0.
int ci_init(int option);

// Opens a new channel with the counts and sizes of both directions. name, when given, receives
// the channel's 128-byte name; params is a parameter block (or null) that must lie below 4 GiB;
// timeout, when given, goes into the block. 0 with *channel set, or an error code.
[[nodiscard]] int ci_open_channel(char *name, ci_channel **channel, uint32_t send_count,
                                  uint32_t send_size, uint32_t recv_count, uint32_t recv_size,
                                  const void *params, const uint32_t *timeout);
// Opens the existing channel of that name: 0 with *channel set, or an error code (26 for none).
[[nodiscard]] int ci_open_channel_by_name(const char *name, ci_channel **channel);
// Closes the channel's descriptor and frees the block. 0.
int ci_close_channel(ci_channel *channel);

// Places one message in a free send descriptor and rings the doorbell; never waits (a wait flag
// is error 33). A message longer than the descriptor is cut (error 22). The bytes placed; the
// error in *error.
size_t ci_send(ci_channel *channel, const void *message, size_t length, int *error, int wait);
// Takes one message into buffer (cut to length with error 22). Without a timeout an empty ring
// is error 21; with one, the driver is asked to wait that long once. The bytes copied; the error
// in *error.
size_t ci_recv(ci_channel *channel, void *buffer, size_t length, int *error, uint32_t timeout);

// A descriptor of the ring of that direction: its buffer index, size in bytes and buffer
// address. 1, or 0 (all 0) when none is there.
int ci_ring_acquire(ci_channel *channel, int direction, uint32_t *index, size_t *size,
                    unsigned char **address);
// Hands a descriptor back with a length (rounded up to 8-byte units). 1, or 0 when the ring is
// full.
int ci_ring_release(ci_channel *channel, int direction, uint32_t index, size_t length);

// A 64-byte parameter block: word 0 the send direction, word 1 the receive direction, each
// (slots - 1) << 4 | log2(size, rounded up to a power of two, at least 128) | (count - 1) << 18 |
// flag << 31. 0, 5 for a count above 4096 (or 0), 6 for a size above 4096.
[[nodiscard]] int ci_make_params(unsigned char params[CI_PARAMS_SIZE], uint32_t send_count,
                                 uint32_t send_size, int send_flag, uint32_t recv_count,
                                 uint32_t recv_size, int recv_flag);

// The text of an error code; codes outside 0-39 give "Error code not supported.".
const char *ci_error_text(int code);

}  // namespace peer
