/*
 * Checks the lock-free ring that carries buffer descriptors between peer and board, along with the
 * slot, compare-and-swap and descriptor helpers under it. A put fills a slot and marks it full; a
 * get takes only a slot that is also posted, then empties it and raises its generation. Direction
 * 1 posts with the put itself, so most ring tests use it to play both ends; direction 0 leaves
 * posting to the board.
 */
#include "peer/boardring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "peer/boardshare.h"

namespace {

// Memory for one ring, released with the owner.
struct RingMemory {
  // ci_ring_init moves the header up to the next RING_ALIGN boundary, so the block has room for
  // that shift on top of the ring's own bytes.
  explicit RingMemory(uint32_t count, int direction, size_t misalign = 0)
      : bytes(peer::ci_ring_bytes(count, nullptr) + peer::RING_ALIGN + misalign) {
    slots = peer::ci_ring_init(bytes.data() + misalign, count, direction);
  }
  std::vector<unsigned char> bytes;
  uint64_t *slots;
};

// The header lies RING_SLOTS_OFF bytes before the first slot, and callers hold only the slot
// pointer.
uint32_t header_word(uint64_t *slots, size_t offset) {
  uint32_t v;
  std::memcpy(&v, reinterpret_cast<unsigned char *>(slots) - peer::RING_SLOTS_OFF + offset,
              sizeof v);
  return v;
}

TEST(RingBytes, SlotsAreThePowerOfTwoAboveTheCount) {
  struct Case {
    uint32_t count, slots;
    // 512 bytes plus 8 for each slot: a count of 10 gives 512 + 16 * 8 = 640. A count of 16
    // already needs 32 slots, since the number of slots must exceed the count.
    size_t bytes;
  } cases[] = {{1, 2, 528}, {10, 16, 640}, {15, 16, 640}, {16, 32, 768}, {4096, 8192, 66048}};
  for (const Case &c : cases) {
    uint32_t slots = 0;
    EXPECT_EQ(peer::ci_ring_bytes(c.count, &slots), c.bytes) << c.count;
    EXPECT_EQ(slots, c.slots) << c.count;
  }
}

TEST(RingInit, HeaderOnA128ByteBoundaryWithCountMaskAndPublishBits) {
  for (size_t misalign : {0, 1, 8, 100}) {
    RingMemory r(10, 1, misalign);
    auto header = reinterpret_cast<uintptr_t>(r.slots) - peer::RING_SLOTS_OFF;
    EXPECT_EQ(header % peer::RING_ALIGN, 0u);
    // The header may only move up, never in front of the memory handed in.
    EXPECT_GE(header, reinterpret_cast<uintptr_t>(r.bytes.data() + misalign));
    EXPECT_EQ(header_word(r.slots, peer::RING_COUNT_OFF), 10u);
    EXPECT_EQ(header_word(r.slots, peer::RING_MASK_OFF), 15u);
    // Bits 22 and 23, posted and full. Direction 0 below sets only bit 23, full.
    EXPECT_EQ(header_word(r.slots, peer::RING_PUBLISH_OFF), 0xC00000u);
  }
  RingMemory send(10, 0);
  EXPECT_EQ(header_word(send.slots, peer::RING_PUBLISH_OFF), 0x800000u);
  EXPECT_EQ(peer::ci_ring_init(send.bytes.data(), 0, 0), nullptr);
}

TEST(Ring, SixteenSlotsHoldFifteenPayloadsInOrderAcrossWraps) {
  RingMemory r(10, 1);
  uint32_t next_in = 0, next_out = 0;
  for (int round = 0; round < 5; ++round) {
    while (peer::ci_ring_put(r.slots, next_in)) ++next_in;
    // One slot stays empty, so 16 slots take 15 payloads even though the ring was made for 10.
    EXPECT_EQ(next_in - next_out, 15u) << "round " << round;
    // Both tests return 1 when the operation could not go ahead: here a put would fail and a get
    // would not.
    EXPECT_EQ(peer::ci_ring_test_send(r.slots), 1);
    EXPECT_EQ(peer::ci_ring_test_recv(r.slots), 0);
    // Take some, so the next round wraps round the end of the slots.
    for (int i = 0; i < 11; ++i) {
      uint32_t p = 0;
      ASSERT_EQ(peer::ci_ring_get(r.slots, &p), 1);
      EXPECT_EQ(p, next_out++);
    }
  }
  // The rounds put in 15 + 4 * 11 = 59 payloads and took 55, so four are left to drain.
  uint32_t p;
  while (peer::ci_ring_get(r.slots, &p)) EXPECT_EQ(p, next_out++);
  EXPECT_EQ(next_out, next_in);
  EXPECT_EQ(peer::ci_ring_test_recv(r.slots), 1);
  EXPECT_EQ(peer::ci_ring_test_send(r.slots), 0);
}

TEST(Ring, PayloadIsCutTo22BitsAndCleaningAddsAGeneration) {
  RingMemory r(3, 1);
  ASSERT_EQ(peer::ci_ring_put(r.slots, 0xFFFFFFFF), 1);
  EXPECT_EQ(r.slots[0], 0xFFFFFFu);  // payload, posted, full; generation 0
  uint32_t p = 0;
  ASSERT_EQ(peer::ci_ring_get(r.slots, &p), 1);
  EXPECT_EQ(p, 0x3FFFFFu);
  // Emptying clears the low 24 bits and adds one above them. The same payload put here again makes
  // a different word, so a compare-and-swap that still expects the old one fails.
  EXPECT_EQ(r.slots[0], 1u << 24);
  EXPECT_EQ(peer::slot_cleaned(0x01C00005ull), 0x02000000ull);
  // The generation goes from 0x1234 to 0x1235, which carries the word past 32 bits.
  EXPECT_EQ(peer::slot_cleaned(0x1234FFFFFFull), 0x1235000000ull);
}

TEST(Ring, DirectionZeroPutsStayUntilTheBoardPostsThem) {
  RingMemory r(4, 0);
  ASSERT_EQ(peer::ci_ring_put(r.slots, 7), 1);
  uint32_t p = 0;
  // The slot is full but not posted, so to a consumer the ring still looks empty.
  EXPECT_EQ(peer::ci_ring_get(r.slots, &p), 0);
  EXPECT_EQ(peer::ci_ring_test_recv(r.slots), 1);
  r.slots[0] |= peer::SLOT_POSTED;  // what the board does
  ASSERT_EQ(peer::ci_ring_get(r.slots, &p), 1);
  EXPECT_EQ(p, 7u);
}

TEST(Ring, HelpsAProducerThatDidNotAdvanceItsCounter) {
  RingMemory r(4, 1);
  // A producer filled slot 0 and stopped before its counter step.
  r.slots[0] = 5 | peer::SLOT_POSTED | peer::SLOT_FULL;
  uint32_t p = 0;
  // The producer counter still stands at 0, so the get has to go by the slot itself. The put of 6
  // must then land in the slot the consumer reads next.
  ASSERT_EQ(peer::ci_ring_get(r.slots, &p), 1);
  EXPECT_EQ(p, 5u);
  ASSERT_EQ(peer::ci_ring_put(r.slots, 6), 1);
  ASSERT_EQ(peer::ci_ring_get(r.slots, &p), 1);
  EXPECT_EQ(p, 6u);
}

TEST(Ring, ConcurrentProducersAndConsumersPassEveryPayloadOnce) {
  RingMemory r(10, 1);
  constexpr uint32_t PER_PRODUCER = 20000;
  constexpr int PRODUCERS = 2, CONSUMERS = 2;
  // One tally for each payload. Producer 0 sends 0 to 19999 and producer 1 sends 20000 to 39999,
  // well within 22 bits, so a payload can serve as the index.
  std::vector<std::atomic<int>> seen(PRODUCERS * PER_PRODUCER);
  std::atomic<uint32_t> taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < PRODUCERS; ++t)
    threads.emplace_back([&, t] {
      for (uint32_t i = 0; i < PER_PRODUCER; ++i)
        while (!peer::ci_ring_put(r.slots, t * PER_PRODUCER + i)) std::this_thread::yield();
    });
  for (int t = 0; t < CONSUMERS; ++t)
    threads.emplace_back([&] {
      while (taken.load() < PRODUCERS * PER_PRODUCER) {
        uint32_t p = 0;
        if (peer::ci_ring_get(r.slots, &p)) {
          seen[p].fetch_add(1);
          taken.fetch_add(1);
        } else {
          std::this_thread::yield();
        }
      }
    });
  for (auto &t : threads) t.join();
  // A tally of 0 is a lost payload, 2 one that was handed out twice.
  for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << i;
}

TEST(Cas64, SwapsOnlyTheExpectedValue) {
  alignas(8) volatile uint64_t word = 0x1122334455667788ull;
  EXPECT_EQ(peer::cas64(&word, 1, 2), 0);
  EXPECT_EQ(word, 0x1122334455667788ull);
  // Each half of the word changes, so a swap of only 32 bits would show.
  EXPECT_EQ(peer::cas64(&word, 0x1122334455667788ull, 0x8877665544332211ull), 1);
  EXPECT_EQ(word, 0x8877665544332211ull);
}

TEST(Descriptor, PayloadPacksIndexAndUnitsRoundedUp) {
  EXPECT_EQ(peer::desc_payload(3, 9), 3u << 10 | 2u);
  EXPECT_EQ(peer::desc_payload(9, 4096), 9u << 10 | 512u);
  // Index 4095 takes 12 bits above the 10 for the units, which exactly fills the 22-bit payload.
  EXPECT_EQ(peer::desc_index(peer::desc_payload(4095, 8)), 4095u);
  // The length comes back in whole units: 12 bytes read as 16.
  EXPECT_EQ(peer::desc_length(peer::desc_payload(1, 12)), 16u);
}

}  // namespace
