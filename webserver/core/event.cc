/*
 * Builds a counting semaphore from a mutex, a condition variable and a count, and wraps it as an
 * event kept in pool memory. A signal raises the count under the mutex, so it is not lost when no
 * thread waits yet: the next wait finds the count above 0 and returns without sleeping. Creation
 * must come before any signal or wait, and closing must come last, because it destroys the mutex
 * and gives the memory back. The signal, wait and close calls on events return no result, so their
 * failures show only in the debug output.
 */
#include "webserver/core/event.h"

#include "webserver/core/debug.h"
#include "webserver/core/pool.h"

namespace wscore {

static unsigned long addr(const void *p) { return reinterpret_cast<unsigned long>(p); }

int CreateMutex(MutexSemaphore *s, const char *tag, int line) {
  int err = pthread_mutex_init(&s->mutex, nullptr);
  if (err == 0) {
    err = pthread_cond_init(&s->condition, nullptr);
    // Undoes the first step when the second fails, so after an error the caller has only the
    // memory left to give back.
    if (err != 0) pthread_mutex_destroy(&s->mutex);
  }
  if (err != 0) {
    DebugPrint("CreateMutex %s#%d error %d\n", tag, line, err);
    return err;
  }
  // Starting at 0 makes the first wait block until somebody signals.
  s->count = 0;
  return 0;
}

int CloseMutexSemaphore(MutexSemaphore *s, const char *tag, int line) {
  // Both parts are destroyed even when the first call fails; if both fail, the mutex error is the
  // one returned.
  int err = pthread_mutex_destroy(&s->mutex);
  int err2 = pthread_cond_destroy(&s->condition);
  if (err == 0) err = err2;
  if (err != 0) DebugPrint("CloseMutexSemaphore %016lX %s#%d error %d\n", addr(s), tag, line, err);
  return err;
}

int SignalMutexSemaphore(MutexSemaphore *s, const char *tag, int line) {
  int err = pthread_mutex_lock(&s->mutex);
  if (err != 0) {  // the count is never touched without its mutex
    DebugPrint("SignalMutexSemaphore %016lX %s#%d error %d\n", addr(s), tag, line, err);
    return err;
  }
  // Signalled on every increment: with two waiters and two quick signals, signalling only on a
  // count of 0 would leave the second waiter asleep.
  int serr = pthread_cond_signal(&s->condition);
  if (serr != 0)
    DebugPrint("SignalMutexSemaphore %016lX %s#%d error %d\n", addr(s), tag, line, serr);
  // Raising the count after the signal is in order: a woken waiter cannot leave pthread_cond_wait
  // until the mutex is released below, so it already sees the new count.
  s->count++;
  err = pthread_mutex_unlock(&s->mutex);
  if (err != 0)
    DebugPrint("OSSignalSemaphoreEvent %016lX %s#%d error %d\n", addr(s), tag, line, err);
  return err;
}

int WaitForMutexSemaphore(MutexSemaphore *s, const char *tag, int line) {
  int err = pthread_mutex_lock(&s->mutex);
  if (err != 0) {
    DebugPrint("WaitForMutexSemaphore %016lX %s#%d error %d\n", addr(s), tag, line, err);
    return err;
  }
  // The count is tested again after each wake-up, because pthread_cond_wait may return without a
  // signal and another thread may have taken the count first. With a count of 1 and two woken
  // threads, the first takes it to 0 and the second sleeps again.
  while (s->count == 0) {
    int werr = pthread_cond_wait(&s->condition, &s->mutex);
    if (werr != 0) {
      DebugPrint("WaitForMutexSemaphore %016lX %s#%d error %d\n", addr(s), tag, line, werr);
      break;
    }
  }
  // The count is unsigned, and the loop can also end by its break with the count still 0; the test
  // keeps it from wrapping round to 4294967295.
  if (s->count > 0) s->count--;
  err = pthread_mutex_unlock(&s->mutex);
  if (err != 0)
    DebugPrint("WaitForMutexSemaphore %016lX %s#%d error %d\n", addr(s), tag, line, err);
  return err;
}

OSEvent OSCreateSemaphoreEvent(uint32_t *root, uint32_t *group, const char *tag, int line) {
  auto *s = static_cast<MutexSemaphore *>(
      VltWbsoCallocMemory(root, group, 1, sizeof(MutexSemaphore), tag, line));
  int err = CreateMutex(s, tag, line);
  if (err != 0) {
    DebugPrint("OSCreateSemaphoreEvent %s#%d error %d\n", tag, line, err);
    VltWbsoFreeMemory(s, tag, line);
    return nullptr;
  }
  if (DebugCategoryEnabled(DEBUG_THREADS))
    DebugPrint("OSCreateSemaphoreEvent '%016lX' %s#%d\n", addr(s), tag, line);
  return s;
}

void OSSignalSemaphoreEvent(OSEvent event, const char *tag, int line) {
  if (event == nullptr) return;
  int err = SignalMutexSemaphore(event, tag, line);
  if (err != 0) DebugPrint("OSSignalSemaphoreEvent %s#%d error %d\n", tag, line, err);
}

void OSWaitForSemaphoreEvent(OSEvent event, const char *tag, int line) {
  if (event == nullptr) return;
  // Asked once, so the waiting and continue lines appear as a pair even if the category is
  // switched during the wait.
  bool traced = DebugCategoryEnabled(DEBUG_THREADS) != 0;
  if (traced)
    DebugPrint("OSWaitForSemaphoreEvent '%016lX' %s#%d waiting...\n", addr(event), tag, line);
  int err = WaitForMutexSemaphore(event, tag, line);
  if (err != 0) DebugPrint("OSWaitForSemaphoreEvent %s#%d error %d\n", tag, line, err);
  if (traced)
    DebugPrint("OSWaitForSemaphoreEvent '%08X' %s#%d continue...\n",
               static_cast<unsigned>(addr(event)), tag, line);
}

void OSCloseSemaphoreEvent(OSEvent *event, const char *tag, int line) {
  if (event == nullptr || *event == nullptr) return;
  int err = CloseMutexSemaphore(*event, tag, line);
  if (err != 0) DebugPrint("OSCloseSemaphoreEvent %s#%d error %d\n", tag, line, err);
  VltWbsoFreeMemory(*event, tag, line);
  *event = nullptr;
}

}  // namespace wscore
