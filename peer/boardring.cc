#include "peer/boardring.h"

#include <cstring>

#include "peer/boardshare.h"

namespace peer {

namespace {

// The ring's header words, found from its slots.
struct RingView {
  unsigned char *header;
  uint64_t *slots;

  explicit RingView(uint64_t *s)
      : header(reinterpret_cast<unsigned char *>(s) - RING_SLOTS_OFF), slots(s) {}

  uint32_t word(size_t offset) const {
    return __atomic_load_n(reinterpret_cast<uint32_t *>(header + offset), __ATOMIC_ACQUIRE);
  }
  uint64_t *counter(size_t offset) const { return reinterpret_cast<uint64_t *>(header + offset); }
  uint64_t mask() const { return word(RING_MASK_OFF); }
  uint64_t *slot(uint64_t position) const { return slots + (position & mask()); }
};

uint64_t load(const uint64_t *p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }

// What put and test_send look at: the producer counter, its slot and the one after it.
struct PutSnapshot {
  uint64_t p, s, n;
};

// A consistent snapshot for a put; a full slot at the producer counter (a producer that has not
// advanced yet) is finished here first.
PutSnapshot put_snapshot(const RingView &r) {
  for (;;) {
    PutSnapshot a{load(r.counter(RING_PRODUCER_OFF)), 0, 0};
    a.s = load(r.slot(a.p));
    a.n = load(r.slot(a.p + 1));
    if (a.p != load(r.counter(RING_PRODUCER_OFF)) || a.s != load(r.slot(a.p)) ||
        a.n != load(r.slot(a.p + 1)))
      continue;
    if ((a.s & SLOT_FULL) != 0) {
      (void)cas64(r.counter(RING_PRODUCER_OFF), a.p, a.p + 1);
      continue;
    }
    return a;
  }
}

// What get and test_recv look at: both counters, the slot before the consumer and its own.
struct GetSnapshot {
  uint64_t c, p, prev, cur;
};

// A consistent snapshot for a get; a taken slot not yet cleaned is cleaned, and a posted slot
// whose producer has not advanced its counter gets the counter advanced.
GetSnapshot get_snapshot(const RingView &r) {
  for (;;) {
    GetSnapshot a{load(r.counter(RING_CONSUMER_OFF)), load(r.counter(RING_PRODUCER_OFF)), 0, 0};
    a.prev = load(r.slot(a.c - 1));
    a.cur = load(r.slot(a.c));
    if (a.c != load(r.counter(RING_CONSUMER_OFF)) || a.p != load(r.counter(RING_PRODUCER_OFF)) ||
        a.prev != load(r.slot(a.c - 1)) || a.cur != load(r.slot(a.c)))
      continue;
    if ((a.prev & SLOT_FULL) != 0) (void)cas64(r.slot(a.c - 1), a.prev, slot_cleaned(a.prev));
    if ((a.cur & SLOT_POSTED) != 0 && a.c == a.p) {
      (void)cas64(r.counter(RING_PRODUCER_OFF), a.p, a.p + 1);
      continue;
    }
    return a;
  }
}

}  // namespace

int cas64(volatile uint64_t *address, uint64_t expected, uint64_t desired) {
  // lock cmpxchg on x86_64; the builtin keeps the compiler from splitting or reordering it.
  return __atomic_compare_exchange_n(address, &expected, desired, false, __ATOMIC_SEQ_CST,
                                     __ATOMIC_SEQ_CST)
             ? 1
             : 0;
}

size_t ci_ring_bytes(uint32_t count, uint32_t *slots) {
  uint64_t n = 1;
  while (n < static_cast<uint64_t>(count) + 1) n <<= 1;
  if (slots != nullptr) *slots = static_cast<uint32_t>(n);
  return static_cast<size_t>(8 * n + RING_EXTRA_BYTES);
}

uint64_t *ci_ring_init(void *memory, uint32_t count, int direction) {
  if (memory == nullptr || count == 0) return nullptr;
  uint32_t slots = 0;
  const size_t bytes = ci_ring_bytes(count, &slots);
  auto at = reinterpret_cast<uintptr_t>(memory);
  auto *header = reinterpret_cast<unsigned char *>((at + RING_ALIGN - 1) & ~(RING_ALIGN - 1));
  std::memset(header, 0, bytes);
  auto put_word = [header](size_t offset, uint32_t v) {
    __atomic_store_n(reinterpret_cast<uint32_t *>(header + offset), v, __ATOMIC_RELEASE);
  };
  put_word(RING_COUNT_OFF, count);
  put_word(RING_MASK_OFF, slots - 1);
  put_word(RING_PUBLISH_OFF, direction == 1 ? PUBLISH_DIRECTION_1 : PUBLISH_DIRECTION_0);
  return reinterpret_cast<uint64_t *>(header + RING_SLOTS_OFF);
}

int ci_ring_put(uint64_t *slots, uint32_t payload) {
  const RingView r(slots);
  const uint64_t publish = r.word(RING_PUBLISH_OFF);
  for (;;) {
    const PutSnapshot a = put_snapshot(r);
    if ((a.n & SLOT_FULL) != 0) return 0;  // one slot always stays free
    if (cas64(r.slot(a.p), a.s, a.s | (payload & SLOT_PAYLOAD) | publish)) {
      (void)cas64(r.counter(RING_PRODUCER_OFF), a.p, a.p + 1);  // or another side did it
      return 1;
    }
  }
}

int ci_ring_get(uint64_t *slots, uint32_t *payload) {
  const RingView r(slots);
  for (;;) {
    const GetSnapshot a = get_snapshot(r);
    if ((a.cur & SLOT_POSTED) == 0) return 0;
    if (cas64(r.counter(RING_CONSUMER_OFF), a.c, a.c + 1)) {
      (void)cas64(r.slot(a.c), a.cur, slot_cleaned(a.cur));  // or a later get cleans it
      if (payload != nullptr) *payload = static_cast<uint32_t>(a.cur & SLOT_PAYLOAD);
      return 1;
    }
  }
}

int ci_ring_test_recv(uint64_t *slots) {
  return (get_snapshot(RingView(slots)).cur & SLOT_POSTED) == 0 ? 1 : 0;
}

int ci_ring_test_send(uint64_t *slots) {
  return (put_snapshot(RingView(slots)).n & SLOT_FULL) != 0 ? 1 : 0;
}

uint32_t ci_ring_reset_flag(const uint64_t *slots) {
  return RingView(const_cast<uint64_t *>(slots)).word(RING_RESET_OFF);
}

}  // namespace peer
