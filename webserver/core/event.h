// Counting semaphores and the events built on them.
//
// An event is a MutexSemaphore placed in a pool group; it is handled by its address and a null
// handle is "no event": every event call accepts it and does nothing. Each call passes the
// caller's module tag and source line for the debug lines.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace wscore {

struct MutexSemaphore {
  pthread_mutex_t mutex;
  pthread_cond_t condition;
  uint32_t count;  // read and changed only while mutex is held
};

// 0 or the error of the failing step.
int CreateMutex(MutexSemaphore *semaphore, const char *tag, int line);
int CloseMutexSemaphore(MutexSemaphore *semaphore, const char *tag, int line);
// Adds one to the count and wakes one waiter (every time, so two waiters never miss a signal).
int SignalMutexSemaphore(MutexSemaphore *semaphore, const char *tag, int line);
// Waits until the count is above 0, then takes one from it.
int WaitForMutexSemaphore(MutexSemaphore *semaphore, const char *tag, int line);

using OSEvent = MutexSemaphore *;

// A new event in the pool group (root and group words as for VltWbsoCallocMemory); null when
// the semaphore could not be initialised (its memory is given back).
OSEvent OSCreateSemaphoreEvent(uint32_t *root, uint32_t *group, const char *tag, int line);
void OSSignalSemaphoreEvent(OSEvent event, const char *tag, int line);
// Blocks until the event was signalled once more than it was waited for; consumes one signal.
void OSWaitForSemaphoreEvent(OSEvent event, const char *tag, int line);
// Destroys the event, gives its memory back and clears *event. Never on an event that a thread
// still waits on.
void OSCloseSemaphoreEvent(OSEvent *event, const char *tag, int line);

}  // namespace wscore
