/*
 * Exercises the counting semaphore behind OSEvent: a signal sent early is stored, and each stored
 * signal lets one wait through, whichever thread is waiting. Events made by the fixture live in a
 * pool group under its own root, so tests hold plain handles while the root owns the memory. One
 * test goes below the handles to a hand-built MutexSemaphore, where the signal's return code and
 * the count can be read directly.
 */
#include "webserver/core/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "tests/support/fixtures.h"
#include "webserver/core/pool.h"
#include "webserver/core/thread.h"

namespace {

using namespace wscore;

class Events : public ::testing::Test {
 protected:
  // Frees the whole root, so an event left open when an ASSERT returns early is released too.
  void TearDown() override { VltWbsoFreePools(root_, "server", __LINE__); }
  OSEvent make() { return OSCreateSemaphoreEvent(&root_, &group_, "server", __LINE__); }
  uint32_t root_ = 0;
  uint32_t group_ = POOL_NEW_GROUP;
};

TEST_F(Events, SignalsAreCountedBeforeAnyWait) {
  OSEvent e = make();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(VltWbsoCheckMemory(e, "server", __LINE__), 1);  // lives in the pool group
  OSSignalSemaphoreEvent(e, "server", __LINE__);
  OSSignalSemaphoreEvent(e, "server", __LINE__);
  OSWaitForSemaphoreEvent(e, "server", __LINE__);
  OSWaitForSemaphoreEvent(e, "server", __LINE__);
  std::atomic<bool> passed{false};
  std::thread third([&] {
    OSWaitForSemaphoreEvent(e, "server", __LINE__);
    passed = true;
  });
  // Gives the third thread time to get through wrongly. A slow start can only hide an error here,
  // not cause a false failure.
  OSSleep(50);
  EXPECT_FALSE(passed);  // the third wait blocks
  OSSignalSemaphoreEvent(e, "server", __LINE__);
  EXPECT_TRUE(sbxtest::eventually([&] { return passed.load(); }));
  // The thread captured e by reference, so it must end before the close sets e to null.
  third.join();
  OSCloseSemaphoreEvent(&e, "server", __LINE__);
  EXPECT_EQ(e, nullptr);
}

TEST_F(Events, TwoWaitersTwoQuickSignalsBothWake) {
  for (int round = 0; round < 50; round++) {
    OSEvent e = make();
    std::atomic<int> woke{0};
    std::thread a([&] {
      OSWaitForSemaphoreEvent(e, "server", __LINE__);
      woke++;
    });
    std::thread b([&] {
      OSWaitForSemaphoreEvent(e, "server", __LINE__);
      woke++;
    });
    // Short enough that a signal may come before or after a thread starts waiting; both must wake
    // in either order.
    OSSleep(1);
    OSSignalSemaphoreEvent(e, "server", __LINE__);
    OSSignalSemaphoreEvent(e, "server", __LINE__);
    ASSERT_TRUE(sbxtest::eventually([&] { return woke == 2; }, 5000)) << round;
    a.join();
    b.join();
    OSCloseSemaphoreEvent(&e, "server", __LINE__);
  }
}

TEST_F(Events, ASignalWhoseLockFailsCountsNothingAndSaysSo) {
  MutexSemaphore s{};
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // An error-checking mutex answers a relock by its owner with EDEADLK; a default one could hang
  // the test.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
  ASSERT_EQ(pthread_mutex_init(&s.mutex, &attr), 0);
  pthread_mutexattr_destroy(&attr);
  ASSERT_EQ(pthread_cond_init(&s.condition, nullptr), 0);
  ASSERT_EQ(pthread_mutex_lock(&s.mutex), 0);  // a second lock by this thread fails
  EXPECT_EQ(SignalMutexSemaphore(&s, "server", __LINE__), EDEADLK);
  EXPECT_EQ(s.count, 0u);
  ASSERT_EQ(pthread_mutex_unlock(&s.mutex), 0);
  EXPECT_EQ(SignalMutexSemaphore(&s, "server", __LINE__), 0);
  EXPECT_EQ(s.count, 1u);
  EXPECT_EQ(CloseMutexSemaphore(&s, "server", __LINE__), 0);
}

TEST_F(Events, NullHandlesReturnAtOnce) {
  OSEvent none = nullptr;
  OSSignalSemaphoreEvent(none, "server", __LINE__);
  OSWaitForSemaphoreEvent(none, "server", __LINE__);
  OSCloseSemaphoreEvent(&none, "server", __LINE__);
  OSCloseSemaphoreEvent(nullptr, "server", __LINE__);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
