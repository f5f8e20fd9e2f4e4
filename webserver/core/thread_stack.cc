#include "webserver/core/thread_stack.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <iterator>
#include <mutex>
#include <vector>

#include "webserver/core/thread.h"

namespace wscore {

namespace {

// The stacks of ended threads. Never destroyed: at the process's exit a thread may still be
// ending on one of them.
struct Stacks {
  // Guards both lists; nothing else is taken under it, and nothing is mapped or unmapped under it.
  std::mutex lock;
  // Stacks whose threads have said they end, in that order: each may still run glibc's end of a
  // thread on it, and the kernel writes the thread's end into it, until the thread is gone.
  std::deque<std::unique_ptr<ThreadStack>> ending;
  std::vector<std::unique_ptr<ThreadStack>> unused;  // last in, first out: its pages are warm
};

Stacks &stacks() {
  static Stacks *all = new Stacks;
  return *all;
}

// tgkill of signal 0 finds the thread while the kernel holds it; ESRCH comes only once it has
// released it, after it has left its stack for good. A later thread with the same id only
// delays the reuse.
bool gone(pid_t tid) { return syscall(SYS_tgkill, getpid(), tid, 0) != 0 && errno == ESRCH; }

// Threads end in about the order they said so: the first one still there stops the walk.
void collect_ended(Stacks &s) {
  while (!s.ending.empty() && gone(s.ending.front()->tid)) {
    s.unused.push_back(std::move(s.ending.front()));
    s.ending.pop_front();
  }
}

}  // namespace

std::unique_ptr<ThreadStack> ThreadStack::map(size_t size) {
  const size_t guard = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void *m = mmap(nullptr, guard + size, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  std::unique_ptr<ThreadStack> stack(new ThreadStack(static_cast<char *>(m), guard, size));
  if (mprotect(m, guard, PROT_NONE) != 0) return nullptr;
  return stack;
}

ThreadStack::~ThreadStack() { (void)munmap(mapping_, guard_ + size_); }

std::unique_ptr<ThreadStack> AcquireThreadStack() {
  if (!OWN_THREAD_STACKS) return nullptr;
  {
    Stacks &s = stacks();
    std::lock_guard<std::mutex> hold(s.lock);
    collect_ended(s);
    if (!s.unused.empty()) {
      std::unique_ptr<ThreadStack> stack = std::move(s.unused.back());
      s.unused.pop_back();
      return stack;
    }
  }
  return ThreadStack::map(THREAD_STACK_SIZE);
}

void EndThreadStack(std::unique_ptr<ThreadStack> stack) {
  stack->tid = static_cast<pid_t>(syscall(SYS_gettid));
  Stacks &s = stacks();
  std::lock_guard<std::mutex> hold(s.lock);
  s.ending.push_back(std::move(stack));
}

void OSReleaseThreadStacks() {
  std::vector<std::unique_ptr<ThreadStack>> extra;  // unmapped as it goes, after the lock
  {
    Stacks &s = stacks();
    std::lock_guard<std::mutex> hold(s.lock);
    collect_ended(s);
    if (s.unused.size() > KEPT_THREAD_STACKS) {  // the coldest go
      auto cut =
          s.unused.begin() + static_cast<std::ptrdiff_t>(s.unused.size() - KEPT_THREAD_STACKS);
      extra.assign(std::make_move_iterator(s.unused.begin()), std::make_move_iterator(cut));
      s.unused.erase(s.unused.begin(), cut);
    }
  }
}

}  // namespace wscore
