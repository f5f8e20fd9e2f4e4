// The pending list: order, bounds, and whole updates while two threads use it.
#include "peer/pending.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

class Pending : public ::testing::Test {
 protected:
  // Pending mails live outside the fixture, so one left by a failed test would be popped by the
  // next test in the same process. Popping until the result is negative empties the list; a mail
  // too large for the buffer is dropped on the way.
  void TearDown() override {
    unsigned char buf[64];
    while (peer::pending_pop(buf, sizeof buf) >= 0) {
    }
  }
};

TEST_F(Pending, FirstInFirstOutByCopy) {
  std::string a = "first mail", b = "second";
  ASSERT_TRUE(peer::pending_push(reinterpret_cast<const unsigned char *>(a.data()), int(a.size())));
  ASSERT_TRUE(peer::pending_push(reinterpret_cast<const unsigned char *>(b.data()), int(b.size())));
  a.assign(a.size(), 'x');  // the list holds its own copy
  EXPECT_EQ(peer::pending_count(), 2);
  unsigned char buf[64];
  // A pop returns the mail's length in bytes: 10 for "first mail", then 6 for "second", then -1
  // once the list is empty.
  ASSERT_EQ(peer::pending_pop(buf, sizeof buf), 10);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 10), "first mail");
  ASSERT_EQ(peer::pending_pop(buf, sizeof buf), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 6), "second");
  EXPECT_EQ(peer::pending_pop(buf, sizeof buf), -1);
}

TEST_F(Pending, AMailLargerThanTheBufferIsSkipped) {
  std::vector<unsigned char> big(100, 'b'), small(4, 's');
  ASSERT_TRUE(peer::pending_push(big.data(), int(big.size())));
  ASSERT_TRUE(peer::pending_push(small.data(), int(small.size())));
  unsigned char buf[64];
  // One call drops the 100-byte mail and goes on to the 4-byte one behind it, so the count is
  // already 0 afterwards.
  EXPECT_EQ(peer::pending_pop(buf, sizeof buf), 4);
  EXPECT_EQ(peer::pending_count(), 0);
  EXPECT_FALSE(peer::pending_push(small.data(), -1));
}

TEST_F(Pending, ConcurrentAppendsAndTakesLoseNothing) {
  constexpr int PER_THREAD = 5000;
  std::vector<std::thread> pushers;
  for (int t = 0; t < 2; ++t)
    pushers.emplace_back([t] {
      for (int i = 0; i < PER_THREAD; ++i) {
        // Thread 0 sends 0 to 4999 and thread 1 sends 5000 to 9999, so each value is unique and
        // serves as its own index in seen.
        int v = t * PER_THREAD + i;
        peer::pending_push(reinterpret_cast<const unsigned char *>(&v), sizeof v);
      }
    });
  std::vector<bool> seen(2 * PER_THREAD, false);
  int taken = 0;
  while (taken < 2 * PER_THREAD) {
    unsigned char buf[16];
    // An empty list gives -1, which is not the size of an int, so the loop simply tries again
    // until the pushers catch up.
    if (peer::pending_pop(buf, sizeof buf) != sizeof(int)) continue;
    int v;
    std::memcpy(&v, buf, sizeof v);
    ASSERT_FALSE(seen[v]);
    seen[v] = true;
    ++taken;
  }
  for (auto &t : pushers) t.join();
  EXPECT_EQ(peer::pending_count(), 0);
}

}  // namespace
