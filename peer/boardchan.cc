/*
 * Opens message channels through a driver and moves messages over a pair of descriptor rings in
 * memory shared with it. An open call fills a ci_channel block, the driver completes it, and the
 * block then serves as the channel's handle until ci_close_channel frees it. To send, ci_send
 * takes a free descriptor, fills its buffer, puts the descriptor back and rings the doorbell;
 * ci_recv takes a filled one, copies the message out and returns the buffer. Both look for a ring
 * reset first and cut lengths read from shared memory to the buffer size.
 */
#include "peer/boardchan.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include "peer/boardring.h"
#include "peer/boardshare.h"
#include "peer/peerdev.h"
#include "runtime/errtext.h"
#include "runtime/log.h"

namespace peer {

namespace {

// Error when the open request itself failed but the driver left no status.
constexpr int CI_NOT_RESPONDING = 36;
// Four bits limit the exponent to 15, so a buffer is at most 32768 bytes.
constexpr uint32_t SIZE_LOG2_MASK = 0xF;
constexpr uint32_t DOORBELL_RING = 1;

int ci_option = 0;  // ci_init's word; nothing reads it

// Driver addresses are below 4 GiB in our address space (boardshare.h rule 6).
unsigned char *mapped(uint32_t address) {
  return reinterpret_cast<unsigned char *>(static_cast<uintptr_t>(address));
}

uint64_t *ring_slots(const ci_ring_ref &ref) {
  return reinterpret_cast<uint64_t *>(mapped(ref.slots.get()));
}

// The field holds an exponent: 12 in the low bits gives 4096 bytes. Bits above the mask are
// ignored.
size_t buffer_size(const ci_ring_ref &ref) {
  return size_t{1} << (ref.size_log2.get() & SIZE_LOG2_MASK);
}

const ci_ring_ref &ring_of(const ci_channel *channel, int direction) {
  return direction == CI_SEND ? channel->send : channel->recv;
}

// A reset flag on either ring condemns the whole channel, so sending also stops when only the
// receive ring is marked.
bool channel_reset(const ci_channel *channel) {
  return ci_ring_reset_flag(ring_slots(channel->send)) != 0 ||
         ci_ring_reset_flag(ring_slots(channel->recv)) != 0;
}

// Issues an open request with the filled block. 0 with *channel = block and its descriptor
// stored, or the error (the block freed, the device closed).
int issue_open(rt::Fd fd, ci_channel *block, unsigned long request, ci_channel **channel) {
  // The status the driver leaves in the block decides the result; the return code matters only
  // when that status is 0.
  const int rc = peerdev_ioctl(fd.get(), request, block);
  int error = block->status.get();
  if (error == 0 && rc < 0) error = CI_NOT_RESPONDING;  // no channel behind the block
  // The block is freed by hand, while the device closes when fd goes out of scope.
  if (error != 0) {
    std::free(block);
    return error;
  }
  // From here the block owns the descriptor. Without the release, fd would close the device on
  // return and leave the channel with a dead descriptor.
  block->fd.set(fd.release());
  *channel = block;
  return 0;
}

// Zeroed, so fields the callers do not set reach the driver as 0. The memory comes from calloc and
// must go back through free, not delete.
ci_channel *new_block() { return static_cast<ci_channel *>(std::calloc(1, sizeof(ci_channel))); }

// The index is the error code, so entries must keep their places: 22 is the text for a message
// that is too large. The last entry also serves unknown codes.
constexpr const char *ERROR_TEXTS[] = {
    "Successful.",
    "VLTCIDRV driver is not loaded.",
    "Unable to locate the device on this system.",
    "Memory allocation error.",
    "Bad name for the target connection object.",
    "The requested number of descriptors is not supported.",
    "The requested descriptor size is not supported.",
    "Unable to map device's base address register (BAR).",
    "Unable to map device's doorbell base address.",
    "Unable to map device's shared ram base address.",
    "The device is not reporting a shared memory region.",
    "The requested channel priority is not supported.",
    "All channels are currently in use for the requested priority.",
    "All connection objects are currently in use.",
    "Unable to allocate host memory for the target channel.",
    "Unable to map channel's host memory into caller's address space.",
    "Unable to map channel's send descriptor pool into caller's address space.",
    "Unable to map channel's recv descriptor pool into caller's address space.",
    "Unable to map channel's doorbell aperature into caller's address space.",
    "The driver is unable to process the specified object type.",
    "The send fifo is full.",
    "The receive fifo is empty.",
    "The requested message size is larger than the target descriptor size.",
    "The channel is still in use by 1 or more processes.",
    "Access to the requested channel is denied.",
    "The requested channel cannot be opened because it is marked for deletion.",
    "A valid key must be specified to open a channel.",
    "The device signature does not match this version of the VLTCIDRV driver.",
    "There are no channels pending service of the receive fifo.",
    "A signal event could not be created for a channel.",
    "A connection to the channel's event signal could not be obtained.",
    "The requested function is not implemented.",
    "The channel has no more pending waiters to alert.",
    "The requested function for the target channel only supports polling.",
    "The routine timedout without completing the request.",
    "The channel interface is not initialized.",
    "The adapter is not responding to a channel request.",
    "The caller's environment context is not valid for this function.",
    "The target channel has been disconnected due to an adapter reset.",
    "An invalid parameter was passed to this routine.",
    "Error code not supported.",
};
constexpr int ERROR_TEXT_LAST = static_cast<int>(std::size(ERROR_TEXTS)) - 1;
// Stops the build when a text is added or dropped, which would shift the codes behind it.
static_assert(ERROR_TEXT_LAST == 40);

// One direction's word of a parameter block.
uint32_t params_word(uint32_t count, uint32_t size, int flag) {
  // Receives the ring's slot count, which ci_ring_bytes works out from the descriptor count.
  uint32_t slots = 0;
  (void)ci_ring_bytes(count, &slots);
  // Rounds the size up to a power of two: 100 gives 7 (128 bytes), 129 gives 8 (256) and 4096
  // gives 12.
  uint32_t log2 = 7;  // at least 128 bytes
  while ((uint32_t{1} << log2) < size) ++log2;
  // Layout: the size exponent in bits 0 to 3, slots - 1 from bit 4, count - 1 from bit 18 and the
  // flag in bit 31. A count of 10 adds 9 << 18 = 0x240000. The count must be at least 1, or count
  // - 1 wraps round and floods the word.
  return (slots - 1) << 4 | log2 | (count - 1) << 18 | static_cast<uint32_t>(flag != 0) << 31;
}

void put_le32(unsigned char *at, uint32_t v) {
  rt::le_u32 w;
  w.set(v);
  std::memcpy(at, &w, sizeof w);
}

}  // namespace

int ci_init(int option) {
  ci_option = option == 0 ? -1 : option;
  return 0;
}

int ci_open_channel(char *name, ci_channel **channel, uint32_t send_count, uint32_t send_size,
                    uint32_t recv_count, uint32_t recv_size, const void *params,
                    const uint32_t *timeout) {
  if (channel == nullptr) return CI_BAD_PARAMETER;
  *channel = nullptr;
  const auto params_at = reinterpret_cast<uintptr_t>(params);
  if (params_at > UINT32_MAX) return CI_BAD_PARAMETER;  // the field holds 32 bits
  // Each channel has its own open of the device. The early returns below close it through fd.
  rt::Fd fd = peerdev_fd(peerdev_open(CI_DEVICE_PATH, O_RDWR));
  if (!fd.valid()) return CI_NOT_LOADED;
  ci_channel *block = new_block();
  if (block == nullptr) return CI_NO_MEMORY;
  block->params.set(static_cast<uint32_t>(params_at));
  block->send_count.set(send_count);
  block->send_size.set(send_size);
  block->recv_count.set(recv_count);
  block->recv_size.set(recv_size);
  // A null name tells the driver that the caller does not want the channel's name back.
  block->want_name.set(name != nullptr ? 1 : 0);
  block->status.set(CI_STATUS_REQUEST);
  // The value is copied, not the pointer, so the driver cannot tell a null timeout from a timeout
  // of 0.
  block->timeout.set(timeout != nullptr ? *timeout : 0);
  // issue_open takes over both fd and block, whatever the outcome; neither may be touched here
  // afterwards.
  const int error = issue_open(std::move(fd), block, CI_IOCTL_OPEN, channel);
  // Copies the full CI_NAME_SIZE bytes, so the caller's array must be that large. It is left
  // unwritten when the open fails.
  if (error == 0 && name != nullptr) std::memcpy(name, (*channel)->name, CI_NAME_SIZE);
  return error;
}

int ci_open_channel_by_name(const char *name, ci_channel **channel) {
  if (channel == nullptr) return CI_BAD_PARAMETER;
  *channel = nullptr;
  if (name == nullptr) return CI_NEED_KEY;
  const size_t length = std::strlen(name);
  // A name that fills the field is refused too, which leaves room for at least one terminating
  // zero.
  if (length >= CI_NAME_SIZE) return CI_BAD_PARAMETER;
  rt::Fd fd = peerdev_fd(peerdev_open(CI_DEVICE_PATH, O_RDWR));
  if (!fd.valid()) return CI_NOT_LOADED;
  ci_channel *block = new_block();
  if (block == nullptr) return CI_NO_MEMORY;
  std::memcpy(block->name, name, length);  // the rest stays zero
  block->want_name.set(1);
  block->status.set(CI_STATUS_REQUEST);
  return issue_open(std::move(fd), block, CI_IOCTL_OPEN_BY_NAME, channel);
}

// Accepts null. The descriptor lives inside the block, so it must be closed before the block is
// freed, and the pointer is dead afterwards.
int ci_close_channel(ci_channel *channel) {
  if (channel == nullptr) return 0;
  (void)peerdev_close(channel->fd.get());
  std::free(channel);
  return 0;
}

// Takes the next descriptor of one direction, 1 when there was one and 0 with the outputs zeroed
// when the ring is empty. The buffer belongs to the caller until ci_ring_release puts the
// descriptor back. *size is the raw length from shared memory, which ci_send and ci_recv cut to
// the buffer size.
int ci_ring_acquire(ci_channel *channel, int direction, uint32_t *index, size_t *size,
                    unsigned char **address) {
  *index = 0;
  *size = 0;
  *address = nullptr;
  // The buffers lie end to end, so the address is the base plus the index shifted by the exponent:
  // index 3 with exponent 12 lies at offset 12288.
  const ci_ring_ref &ref = ring_of(channel, direction);
  uint32_t payload = 0;
  if (ci_ring_get(ring_slots(ref), &payload) == 0) return 0;
  *index = desc_index(payload);
  *size = desc_length(payload);
  *address = mapped(ref.buffers.get()) + (size_t{*index} << (ref.size_log2.get() & SIZE_LOG2_MASK));
  return 1;
}

int ci_ring_release(ci_channel *channel, int direction, uint32_t index, size_t length) {
  return ci_ring_put(ring_slots(ring_of(channel, direction)), desc_payload(index, length));
}

size_t ci_send(ci_channel *channel, const void *message, size_t length, int *error, int wait) {
  *error = CI_OK;
  if (channel_reset(channel)) {
    *error = CI_RESET;
    return 0;
  }
  // Waiting for a free descriptor is not offered; a full ring is reported at once and the caller
  // decides whether to try again.
  if (wait != 0) {
    *error = CI_POLL_ONLY;
    return 0;
  }
  uint32_t index = 0;
  size_t size = 0;
  unsigned char *buffer = nullptr;
  if (ci_ring_acquire(channel, CI_SEND, &index, &size, &buffer) == 0) {
    *error = CI_SEND_FULL;
    return 0;
  }
  // The descriptor's size comes from shared memory: never beyond the buffer itself.
  if (size > buffer_size(channel->send)) size = buffer_size(channel->send);
  size_t placed = length;
  // An overlong message is cut and still sent, so CI_TOO_LONG comes with a nonzero return value.
  // With a 4096-byte descriptor, a 5000-byte message goes out as its first 4096 bytes.
  if (length > size) {
    *error = CI_TOO_LONG;
    placed = size;
  }
  std::memcpy(buffer, message, placed);
  (void)ci_ring_release(channel, CI_SEND, index, placed);  // the slot just taken is free
  // Rung last, and with release order, so the message and its descriptor are visible before the
  // doorbell.
  __atomic_store_n(reinterpret_cast<uint32_t *>(mapped(channel->doorbell.get())), DOORBELL_RING,
                   __ATOMIC_RELEASE);
  return placed;
}

size_t ci_recv(ci_channel *channel, void *buffer, size_t length, int *error, uint32_t timeout) {
  *error = CI_OK;
  uint32_t index = 0;
  size_t size = 0;
  unsigned char *message = nullptr;
  // Runs at most twice: one look, one wait, one more look. The reset check sits inside the loop
  // because a reset may arrive during the wait.
  for (;;) {
    if (channel_reset(channel)) {
      rt::agentlog_printf("***Channel Reset\n");
      *error = CI_RESET;
      return 0;
    }
    if (ci_ring_acquire(channel, CI_RECV, &index, &size, &message) != 0) break;
    if (timeout == 0) {
      *error = CI_RECV_EMPTY;
      return 0;
    }
    // The driver gets the timeout itself in the pointer argument, not the address of a variable.
    const auto arg = reinterpret_cast<void *>(static_cast<uintptr_t>(timeout));
    if (peerdev_ioctl(channel->fd.get(), CI_IOCTL_WAIT, arg) != 0) {
      // Saved first, since the logging calls may change errno.
      const int saved = errno;
      rt::agentlog_printf("IOCTL returned with failure: %s\n", rt::error_text(saved).c_str());
      *error = CI_RESET;
      return 0;
    }
    timeout = 0;  // one more look, without waiting again
  }
  const size_t capacity = buffer_size(channel->recv);
  if (size > capacity) size = capacity;
  size_t copied = size;
  // The part that does not fit is lost, because the buffer goes back to the ring below and a
  // second call reads the next message.
  if (length < size) {
    *error = CI_TOO_LONG;
    copied = length;
  }
  // The copy must come before the release, after which the buffer may be filled again. It goes
  // back with its full capacity, not the message length, so a short message does not shrink it for
  // the next one.
  std::memcpy(buffer, message, copied);
  (void)ci_ring_release(channel, CI_RECV, index, capacity);
  return copied;
}

int ci_make_params(unsigned char params[CI_PARAMS_SIZE], uint32_t send_count, uint32_t send_size,
                   int send_flag, uint32_t recv_count, uint32_t recv_size, int recv_flag) {
  // Zero has to be refused because params_word stores count - 1.
  if (send_count == 0 || send_count > CI_MAX_COUNT || recv_count == 0 || recv_count > CI_MAX_COUNT)
    return CI_BAD_COUNT;
  if (send_size > CI_MAX_SIZE || recv_size > CI_MAX_SIZE) return CI_BAD_SIZE;
  // The send word takes bytes 0 to 3 and the receive word bytes 4 to 7; the rest stays zero. After
  // an error return params is untouched.
  std::memset(params, 0, CI_PARAMS_SIZE);
  put_le32(params, params_word(send_count, send_size, send_flag));
  put_le32(params + 4, params_word(recv_count, recv_size, recv_flag));
  return 0;
}

// Negative codes and codes above 40 get the last text, so the result is never null and needs no
// freeing.
const char *ci_error_text(int code) {
  return ERROR_TEXTS[code < 0 || code > ERROR_TEXT_LAST ? ERROR_TEXT_LAST : code];
}

}  // namespace peer
