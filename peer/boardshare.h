// What the peer and the channel driver agree on about the memory they share: the ring layout,
// the slot word, the descriptor payload, and the rules of who changes what.
//
// The peer's half of every rule is in boardring.cc and boardchan.cc; the driver's half (and the
// test's fake board) must keep the rest. Shared words are native little-endian integers changed
// only by 64-bit compare-and-swap (counters, slots) or single aligned stores (doorbell).
//
// Ring memory (8 * slots + 512 bytes; the header on a 128-byte boundary):
//   +0 count (u32)  +8 mask (u32)  +16 publish bits (u32)  +24 reset flag (u32)
//   +128 consumer counter (u64)  +256 producer counter (u64)  +384 the slots (u64 each)
// A ring is addressed by its slots; the header lies RING_SLOTS_OFF bytes before them.
//
// Rules the driver keeps:
//  1. Both rings of a channel are set up with direction 0, so a slot the peer puts is "full" and
//     not "posted": the peer's own get never takes it back. Only the board sets the posted bit.
//  2. Slots in [consumer, producer) are full, in ring order. The board walks them with a cursor
//     of its own and posts each in turn (one compare-and-swap that sets SLOT_POSTED and may
//     replace the payload), so the posted slots are always the oldest ones. The peer takes only
//     posted slots, at the consumer counter.
//  3. Send ring: at set-up the board puts every send descriptor and posts it with the buffer's
//     full size (a free descriptor). The peer takes one, fills its buffer, puts it back with the
//     message length and writes 1 to the doorbell. The board reads the message and posts the slot
//     with the full size again.
//  4. Receive ring: at set-up the board puts every receive descriptor unposted (buffers the board
//     may fill). To deliver a message the board fills the buffer of the oldest unposted slot and
//     posts it with the message length. The peer copies it and puts it back with the full size.
//  5. After an adapter reset the board sets the reset flag of both rings; it is never cleared
//     while the channel is open.
//  6. Addresses: every 32-bit address field of the channel block (slots, buffers, doorbell) holds
//     an address below 4 GiB in the peer's address space; the driver maps there. Buffers that the
//     peer hands to a device itself are allocated below 4 GiB too (mmap MAP_32BIT, board.cc).
//  7. The wait request CI_IOCTL_WAIT takes the time-out in microseconds as its argument (not a
//     pointer) and returns 0 when the receive ring has a posted slot or the time is up.
#pragma once

#include <cstddef>
#include <cstdint>

namespace peer {

// Device paths and requests.
inline constexpr const char *BOARD_DEVICE_PATH = "/dev/vlthealth/vrid";
inline constexpr const char *CI_DEVICE_PATH = "/dev/vltci";
inline constexpr unsigned long BOARD_IOCTL = 0x5A00;
inline constexpr unsigned long CI_IOCTL_OPEN = 0xC1644300;
inline constexpr unsigned long CI_IOCTL_OPEN_BY_NAME = 0xC1644301;
inline constexpr unsigned long CI_IOCTL_WAIT = 0xC0044302;

// Ring header, from the start of the header.
inline constexpr size_t RING_COUNT_OFF = 0;
inline constexpr size_t RING_MASK_OFF = 8;
inline constexpr size_t RING_PUBLISH_OFF = 16;
inline constexpr size_t RING_RESET_OFF = 24;
inline constexpr size_t RING_CONSUMER_OFF = 128;
inline constexpr size_t RING_PRODUCER_OFF = 256;
inline constexpr size_t RING_SLOTS_OFF = 384;
inline constexpr size_t RING_ALIGN = 128;
inline constexpr size_t RING_EXTRA_BYTES = 512;  // header and tail room beyond the slots

// Slot word: payload, posted, full, generation.
inline constexpr uint64_t SLOT_PAYLOAD = 0x3FFFFF;
inline constexpr uint64_t SLOT_POSTED = 1u << 22;
inline constexpr uint64_t SLOT_FULL = 1u << 23;
inline constexpr uint64_t SLOT_FLAGS = 0xFFFFFF;  // payload and both flags
inline constexpr uint32_t PUBLISH_DIRECTION_1 = 0xC00000;
inline constexpr uint32_t PUBLISH_DIRECTION_0 = 0x800000;

// Cleaning clears payload and flags and adds one to the generation.
constexpr uint64_t slot_cleaned(uint64_t slot) { return (slot | SLOT_FLAGS) + 1; }

// Descriptor payload: buffer index in bits 10-21, length in 8-byte units in bits 0-9.
inline constexpr unsigned DESC_INDEX_SHIFT = 10;
inline constexpr uint32_t DESC_UNITS_MASK = 0x3FF;
inline constexpr uint32_t DESC_INDEX_MASK = 0xFFF;
inline constexpr uint32_t DESC_UNIT = 8;

constexpr uint32_t desc_units(size_t length) {
  return static_cast<uint32_t>((length + DESC_UNIT - 1) / DESC_UNIT);
}
constexpr uint32_t desc_payload(uint32_t index, size_t length) {
  return (index & DESC_INDEX_MASK) << DESC_INDEX_SHIFT | (desc_units(length) & DESC_UNITS_MASK);
}
constexpr uint32_t desc_index(uint32_t payload) {
  return payload >> DESC_INDEX_SHIFT & DESC_INDEX_MASK;
}
constexpr size_t desc_length(uint32_t payload) { return (payload & DESC_UNITS_MASK) * DESC_UNIT; }

}  // namespace peer
