/*
 * Starts real threads to check their stack size, detached state, sleeping and debug trace. A
 * started thread reports through memory the test owns, atomics that the test polls, or through an
 * event that it waits for. Since the threads are detached they cannot be joined, so the tests wait
 * for such a sign before they compare results.
 */
#include "webserver/core/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>

#include "tests/webserver/core/support.h"
#include "webserver/core/event.h"
#include "webserver/core/pool.h"

namespace {

using namespace wscore;

struct Seen {
  std::atomic<size_t> stack{0};
  std::atomic<int> detached{-1};
  std::atomic<bool> after_end{false};
};

void probe(void *arg) {
  auto *seen = static_cast<Seen *>(arg);
  pthread_attr_t attr;
  pthread_getattr_np(pthread_self(), &attr);
  size_t size = 0;
  int state = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_getdetachstate(&attr, &state);
  pthread_attr_destroy(&attr);
  seen->detached = state == PTHREAD_CREATE_DETACHED ? 1 : 0;
  // Stored last, because the test waits for a nonzero size and then reads detached.
  seen->stack = size;
  OSEndThread("probe");
  seen->after_end = true;  // never reached
}

TEST(Threads, StackIsAlways64KBAndThreadsAreDetached) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer enlarges every thread stack";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
  GTEST_SKIP() << "the thread sanitizer enlarges every thread stack";
#endif
#endif
  // More, less and no size asked for must all give the same stack.
  for (size_t asked : {size_t{1} << 20, size_t{16384}, size_t{0}}) {
    Seen seen;
    OSThreadHandle h = OSStartThread("probe", probe, asked, &seen);
    EXPECT_NE(h, 0u);
    ASSERT_TRUE(sbxtest::eventually([&] { return seen.stack != 0; }));
    EXPECT_EQ(seen.stack.load(), THREAD_STACK_SIZE) << asked;
    EXPECT_EQ(seen.detached.load(), 1);
    EXPECT_FALSE(seen.after_end);
  }
}

TEST(Threads, SleepWaitsAndZeroOnlyYields) {
  auto t0 = std::chrono::steady_clock::now();
  OSSleep(0);
  auto t1 = std::chrono::steady_clock::now();
  OSSleep(30);
  auto t2 = std::chrono::steady_clock::now();
  // A yield, not a sleep; the bound is loose because a loaded machine may not run us at once.
  EXPECT_LT(t1 - t0, std::chrono::milliseconds(500));
  EXPECT_GE(t2 - t1, std::chrono::milliseconds(30));
}

void signal_and_end(void *arg) {
  // Wakes the test. The name and number identify the caller in the trace, as "server" and 61
  // appear there as server#61.
  OSSignalSemaphoreEvent(static_cast<OSEvent>(arg), "server", 70);
  OSEndThread("worker");
}

TEST(Threads, StartsEndsAndWaitsAreTracedInTheThreadsCategory) {
  sbxtest::TempRoot tr;
  std::string path = wscoretest::open_debug_file(tr);
  wscoretest::set_categories(DEBUG_THREADS);
  uint32_t root = 0, group = POOL_NEW_GROUP;
  OSEvent done = OSCreateSemaphoreEvent(&root, &group, "server", 60);
  ASSERT_NE(OSStartThread("worker", signal_and_end, 1 << 20, done), 0u);
  OSWaitForSemaphoreEvent(done, "server", 61);
  // The worker signals before it ends, so its end line may not be in the file yet when the wait
  // returns.
  ASSERT_TRUE(sbxtest::eventually([&] {
    return wscoretest::debug_text(path).find("OSEndThread 'worker'\n") != std::string::npos;
  }));
  std::string text = wscoretest::debug_text(path);
  char start[64];
  // The trace prints the thread function's address as eight hex digits, so the cast keeps its low
  // 32 bits.
  std::snprintf(start, sizeof start, "OSStartThread 'worker' %08X\n",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(&signal_and_end)));
  EXPECT_NE(text.find(start), std::string::npos);
  EXPECT_NE(text.find("' server#60\n"), std::string::npos);
  EXPECT_NE(text.find("' server#61 waiting...\n"), std::string::npos);
  EXPECT_NE(text.find("' server#61 continue...\n"), std::string::npos);
  // The event was created with this pool root, so it is closed before the pools are freed.
  OSCloseSemaphoreEvent(&done, "server", 62);
  VltWbsoFreePools(root, "server", 63);
}

}  // namespace
