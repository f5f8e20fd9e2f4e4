// Stacks of the library's threads.
//
// glibc keeps the stacks it allocates for new threads once their threads end (up to 40 MB,
// set only at start by a tunable), each with the pages its thread last used: after a busy
// moment of a thread per connection that is hundreds of idle stacks resident. The library's
// threads run on stacks of their own instead, which glibc never keeps. A stack is handed to a
// new thread only once the kernel has let its last thread go; the few that the next threads
// will want stay mapped, and the scheduler's pass unmaps the rest every second.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>

namespace wscore {

// The thread sanitizer needs stacks larger than 64 KB and enlarges only glibc's: its builds keep
// those.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool OWN_THREAD_STACKS = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool OWN_THREAD_STACKS = false;
#else
inline constexpr bool OWN_THREAD_STACKS = true;
#endif
#else
inline constexpr bool OWN_THREAD_STACKS = true;
#endif

// One mapping: a guard page, then `size` bytes of stack; held by a unique_ptr, never copied;
// unmapped by its destructor.
class ThreadStack {
 public:
  static std::unique_ptr<ThreadStack> map(size_t size);
  ~ThreadStack();
  ThreadStack(const ThreadStack &) = delete;
  ThreadStack &operator=(const ThreadStack &) = delete;

  void *base() const { return mapping_ + guard_; }  // lowest usable address
  size_t size() const { return size_; }

  pid_t tid = 0;  // the kernel thread that ran on it last, once that thread has ended

 private:
  ThreadStack(char *mapping, size_t guard, size_t size)
      : mapping_(mapping), guard_(guard), size_(size) {}
  char *mapping_;
  size_t guard_;
  size_t size_;
};

// The stacks of ended threads the scheduler's pass leaves mapped, with the pages their threads
// last touched (a request thread touches about 24 KB), for the next connections.
inline constexpr size_t KEPT_THREAD_STACKS = 8;

// A stack of THREAD_STACK_SIZE bytes for a new thread: one whose last thread is gone, or a new
// one; null without OWN_THREAD_STACKS or when no mapping could be made (the thread then takes
// one of glibc's).
std::unique_ptr<ThreadStack> AcquireThreadStack();

// The calling thread runs on `stack` and is about to end: the stack waits until the kernel has
// let the thread go. Called as the thread's last step in the library.
void EndThreadStack(std::unique_ptr<ThreadStack> stack);

// Unmaps the stacks of ended threads beyond the few kept for the next threads.
void OSReleaseThreadStacks();

}  // namespace wscore
