/*
 * Checks how thread stacks are handed out, reused and given back by looking from inside real
 * threads. Each probe records its stack's address range and kernel thread id, touches part of the
 * stack, then polls a shared flag until the test lets it go. The tests compare the recorded
 * addresses, so a batch must be confirmed ended before the next one starts or the stacks are
 * released.
 */
#include "webserver/core/thread_stack.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "tests/webserver/core/support.h"
#include "webserver/core/thread.h"

namespace {

using namespace wscore;

// What a thread saw of itself; it ends once `go` is set.
struct Probe {
  std::atomic<bool> ready{false};
  const std::atomic<bool> *go = nullptr;
  uintptr_t low = 0;
  size_t size = 0;
  pid_t tid = 0;
};

void probe_thread(void *arg) {
  auto *p = static_cast<Probe *>(arg);
  pthread_attr_t attr;
  void *low = nullptr;
  pthread_getattr_np(pthread_self(), &attr);
  pthread_attr_getstack(&attr, &low, &p->size);
  pthread_attr_destroy(&attr);
  p->low = reinterpret_cast<uintptr_t>(low);
  p->tid = static_cast<pid_t>(syscall(SYS_gettid));
  volatile char deep[32 * 1024];  // a request thread's depth: these pages stay with the stack
  std::memset(const_cast<char *>(deep), 1, sizeof deep);
  // Set last: a test that sees ready may read low, size and tid without a lock.
  p->ready = true;
  while (!p->go->load()) OSSleep(1);
  OSEndThread("probe");
}

// Signal 0 delivers nothing and just tests for the thread; ESRCH means the kernel has no such
// thread in this process any more.
bool gone(pid_t tid) { return syscall(SYS_tgkill, getpid(), tid, 0) != 0 && errno == ESRCH; }

// Starts n probes, waits until each has looked at its stack, and returns them.
std::vector<Probe> start_probes(size_t n, const std::atomic<bool> &go) {
  // Sized once and not grown, because the threads keep pointers to the elements; returning the
  // vector leaves them where they are.
  std::vector<Probe> probes(n);
  for (auto &p : probes) {
    p.go = &go;
    EXPECT_NE(OSStartThread("probe", probe_thread, 0, &p), 0u);
  }
  for (auto &p : probes) EXPECT_TRUE(sbxtest::eventually([&] { return p.ready.load(); }));
  return probes;
}

void end_probes(const std::vector<Probe> &probes, std::atomic<bool> &go) {
  go = true;
  for (const auto &p : probes) EXPECT_TRUE(sbxtest::eventually([&] { return gone(p.tid); }));
}

TEST(ThreadStacks, LiveThreadsNeverShareAndAGoneThreadsStackGoesToTheNextOne) {
  if (!OWN_THREAD_STACKS) GTEST_SKIP() << "threads run on glibc's stacks in this build";
  std::atomic<bool> go_first{false}, go_second{false};
  std::vector<Probe> first = start_probes(16, go_first);
  std::vector<uintptr_t> lows;
  for (const auto &p : first) {
    EXPECT_EQ(p.size, THREAD_STACK_SIZE);
    lows.push_back(p.low);
  }
  std::sort(lows.begin(), lows.end());
  // In sorted order, checking neighbours is enough to show that no two of the 16 ranges overlap.
  for (size_t i = 1; i < lows.size(); i++)
    EXPECT_GE(lows[i] - lows[i - 1], THREAD_STACK_SIZE) << "two live threads on one stack";
  end_probes(first, go_first);

  // Every first thread is gone: the next ones run on the same stacks, no new mapping.
  std::vector<Probe> second = start_probes(16, go_second);
  for (const auto &p : second)
    EXPECT_TRUE(std::binary_search(lows.begin(), lows.end(), p.low)) << std::hex << p.low;
  end_probes(second, go_second);
}

TEST(ThreadStacks, TheStacksOfEndedThreadsGoBackToTheSystemButAFew) {
  if (!OWN_THREAD_STACKS) GTEST_SKIP() << "threads run on glibc's stacks in this build";
  std::atomic<bool> go{false};
  std::vector<Probe> probes = start_probes(40, go);
  end_probes(probes, go);
  OSReleaseThreadStacks();
  const long page = sysconf(_SC_PAGESIZE);
  size_t mapped = 0;
  for (const auto &p : probes) {
    // mincore fails with ENOMEM for an unmapped page, so success counts the stack as still mapped,
    // whatever resident says.
    unsigned char resident = 0;
    if (mincore(reinterpret_cast<void *>(p.low), static_cast<size_t>(page), &resident) == 0)
      mapped++;
  }
  EXPECT_LE(mapped, KEPT_THREAD_STACKS);
}

}  // namespace
