// Threads of the web server library: detached, 64 KB stacks, never joined. The stacks are the
// library's own (thread_stack.h), so that glibc keeps none of them after their threads end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wscore {

using OSThreadEntry = void (*)(void *argument);
using OSThreadHandle = uint64_t;

inline constexpr size_t THREAD_STACK_SIZE = 65536;

// Starts entry(argument) on a detached thread with a 65,536-byte stack whatever stack_size
// asks for. Returns a non-zero handle, which callers keep only as a "running" marker; 0 when
// the thread could not be created (a debug line names the error).
OSThreadHandle OSStartThread(const char *name, OSThreadEntry entry, size_t stack_size,
                             void *argument);

// Ends the calling thread with exit value 0; every thread of the library leaves through it.
[[noreturn]] void OSEndThread(const char *name);

// Suspends the caller for ms milliseconds; 0 yields the processor once.
void OSSleep(unsigned ms);

}  // namespace wscore
