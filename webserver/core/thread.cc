/*
 * Runs detached threads on stacks that change owner: OSStartThread packs a stack and the entry
 * into a ThreadStart, the trampoline takes both over in the new thread, and the thread hands its
 * stack back last, whether the entry returns or calls OSEndThread.
 */
#include "webserver/core/thread.h"

#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <new>

#include "webserver/core/debug.h"
#include "webserver/core/thread_stack.h"

namespace wscore {

namespace {

struct ThreadStart {
  OSThreadEntry entry;
  void *argument;
  std::unique_ptr<ThreadStack> stack;  // null on a stack of glibc's
};

// The stack the calling thread runs on, owned by that thread until it ends.
thread_local ThreadStack *own_stack = nullptr;

void end_own_stack() {
  if (own_stack != nullptr) EndThreadStack(std::unique_ptr<ThreadStack>(own_stack));
  own_stack = nullptr;
}

extern "C" void *thread_trampoline(void *raw) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart *>(raw));
  // Released from the record so that deleting it below does not unmap the stack this thread is
  // running on.
  own_stack = start->stack.release();
  OSThreadEntry entry = start->entry;
  void *argument = start->argument;
  start.reset();
  entry(argument);
  end_own_stack();
  return nullptr;
}

}  // namespace

OSThreadHandle OSStartThread(const char *name, OSThreadEntry entry, size_t /*stack_size*/,
                             void *argument) {
  if (DebugCategoryEnabled(DEBUG_THREADS))
    DebugPrint("OSStartThread '%s' %08X\n", name,
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(entry)));
  auto *start = new (std::nothrow) ThreadStart{entry, argument, AcquireThreadStack()};
  if (start == nullptr) {
    DebugPrint("OSStartThread '%s' error %d\n", name, ENOMEM);
    return 0;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (start->stack)
    pthread_attr_setstack(&attr, start->stack->base(), start->stack->size());
  else
    pthread_attr_setstacksize(&attr, THREAD_STACK_SIZE);
  pthread_t tid;
  int err = pthread_create(&tid, &attr, thread_trampoline, start);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    // The trampoline did not run, so the record is still owned here; deleting it frees the stack
    // too.
    delete start;
    DebugPrint("OSStartThread '%s' error %d\n", name, err);
    return 0;
  }
  // pthread_t is an address on this platform, never 0 for a live thread.
  return static_cast<OSThreadHandle>(tid);
}

void OSEndThread(const char *name) {
  if (DebugCategoryEnabled(DEBUG_THREADS)) DebugPrint("OSEndThread '%s'\n", name);
  // Needed here because pthread_exit does not return to the trampoline.
  end_own_stack();
  pthread_exit(nullptr);
}

void OSSleep(unsigned ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  // For example, 1500 ms gives 1 s and 500,000,000 ns. An interrupted sleep resumes with the
  // remainder that nanosleep stored in left.
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace wscore
