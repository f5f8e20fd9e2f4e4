#include "webserver/core/sections.h"

#include <pthread.h>

#include "webserver/core/debug.h"

namespace wscore {

// Statically initialised so that a section taken before OSInitializeCriticalSections (a test,
// a host that never starts a server) is still a valid default mutex.
static pthread_mutex_t sections[CRITICAL_SECTION_COUNT] = {
    PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
    PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
    PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER};

void OSInitializeCriticalSections(const char *tag, int line) {
  for (int n = 0; n < CRITICAL_SECTION_COUNT; n++) {
    int err = pthread_mutex_init(&sections[n], nullptr);
    if (err != 0) DebugPrintNoLock("OSInitializeCriticalSections %d %s#%d errno %d\n", n, tag, line, err);
  }
}

void OSReleaseCriticalSections(const char *tag, int line) {
  for (int n = 0; n < CRITICAL_SECTION_COUNT; n++) {
    int err = pthread_mutex_destroy(&sections[n]);
    if (err != 0) DebugPrintNoLock("OSReleaseCriticalSections %d %s#%d errno %d\n", n, tag, line, err);
  }
}

// A line about section 1 goes out without the debug lock, which is that section itself.
#define SECTION_LINE(n, ...) \
  ((n) == CS_DEBUG ? DebugPrintNoLock(__VA_ARGS__) : DebugPrint(__VA_ARGS__))

void OSCriticalSection(int n, const char *tag, int line) {
  if (n < 0 || n >= CRITICAL_SECTION_COUNT) {
    DebugPrint("OSCriticalSection %d %s#%d invalid\n", n, tag, line);
    return;
  }
  bool traced = n > CS_DEBUG && DebugCategoryEnabled(DEBUG_THREADS);
  if (traced) DebugPrint("OSCriticalSection %d %s#%d waiting...\n", n, tag, line);
  int err = pthread_mutex_lock(&sections[n]);
  if (err != 0) SECTION_LINE(n, "OSCriticalSection %d %s#%d mutex lock errno %d\n", n, tag, line, err);
  if (traced) DebugPrint("OSCriticalSection %d %s#%d continue...\n", n, tag, line);
}

void OSEndCriticalSection(int n, const char *tag, int line) {
  if (n < 0 || n >= CRITICAL_SECTION_COUNT) {
    DebugPrint("OSEndCriticalSection %d %s#%d invalid\n", n, tag, line);
    return;
  }
  if (n > CS_DEBUG && DebugCategoryEnabled(DEBUG_THREADS))
    DebugPrint("OSEndCriticalSection %d %s#%d\n", n, tag, line);
  int err = pthread_mutex_unlock(&sections[n]);
  if (err != 0)
    SECTION_LINE(n, "OSEndCriticalSection %d %s#%d mutex unlock errno %d\n", n, tag, line, err);
}

}  // namespace wscore
