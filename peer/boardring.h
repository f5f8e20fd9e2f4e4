// The descriptor rings of a board channel: lock-free get and put on memory shared with the
// board (layout and rules in boardshare.h).
//
// Every change of a slot or a counter is one cas64; a side that finds the other half-way through
// an update (a full slot whose counter was not advanced yet, a taken slot not yet cleaned)
// finishes that step for it. Any number of threads and the board may work on one ring at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace peer {

// 1 when *address held expected and now holds desired, else 0: one locked 8-byte
// compare-and-exchange. The address must be 8-byte aligned.
int cas64(volatile uint64_t *address, uint64_t expected, uint64_t desired);

// Bytes of a ring of count descriptors (8 * slots + 512); *slots, when given, receives the slot
// count: the smallest power of two that is at least count + 1.
size_t ci_ring_bytes(uint32_t count, uint32_t *slots);

// Sets up a ring in memory (at least ci_ring_bytes(count) + 127 bytes, so the header can start on
// the next 128-byte boundary): counters and reset flag 0, count, mask, the publish bits of the
// direction (1: full and posted, otherwise full), every slot 0. The address of its slots, or null
// for a count of 0.
uint64_t *ci_ring_init(void *memory, uint32_t count, int direction);

// Takes the oldest posted payload (bits 0-21) into *payload: 1, or 0 when the ring holds none.
int ci_ring_get(uint64_t *slots, uint32_t *payload);
// Publishes a payload behind the newest: 1, or 0 when the ring is full (one slot stays free).
int ci_ring_put(uint64_t *slots, uint32_t payload);

// 1 when the ring holds no posted slot, else 0.
int ci_ring_test_recv(uint64_t *slots);
// 1 when a put would find the ring full, else 0.
int ci_ring_test_send(uint64_t *slots);

// The reset flag of a ring (non-zero after an adapter reset).
uint32_t ci_ring_reset_flag(const uint64_t *slots);

}  // namespace peer
