#include "webserver/core/sections.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "webserver/core/debug.h"

namespace wscore {

// Adaptive mutexes: a taker spins a little before it sleeps. The sections are held for a few
// instructions by many short-lived request threads at once, and a sleeping waiter costs a
// futex wake-up on every release; the semantics stay those of a plain non-recursive mutex.
//
// Statically initialised so that a section taken before OSInitializeCriticalSections (a test,
// a host that never starts a server) is still a valid mutex.
static pthread_mutex_t sections[CRITICAL_SECTION_COUNT] = {
    PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP, PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP,
    PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP, PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP,
    PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP, PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP,
    PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP, PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP,
    PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP};

void OSInitializeCriticalSections(const char *tag, int line) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
  for (int n = 0; n < CRITICAL_SECTION_COUNT; n++) {
    int err = pthread_mutex_init(&sections[n], &attr);
    if (err != 0)
      DebugPrintNoLock("OSInitializeCriticalSections %d %s#%d errno %d\n", n, tag, line, err);
  }
  pthread_mutexattr_destroy(&attr);
}

void OSReleaseCriticalSections(const char *tag, int line) {
  for (int n = 0; n < CRITICAL_SECTION_COUNT; n++) {
    int err = pthread_mutex_destroy(&sections[n]);
    if (err != 0)
      DebugPrintNoLock("OSReleaseCriticalSections %d %s#%d errno %d\n", n, tag, line, err);
  }
}

namespace {

constexpr unsigned bit(int n) { return 1u << n; }

// before[n]: the sections that n is taken before (the orders of sections.h, closed over).
constexpr unsigned INNER = bit(CS_POOL) | bit(CS_DEBUG);
constexpr unsigned AFTER_SERVER = bit(CS_SERVERFILE) | bit(CS_TEMPLATE) | INNER;
constexpr unsigned AFTER_SESSION = bit(CS_SERVER) | AFTER_SERVER;
constexpr unsigned before[CRITICAL_SECTION_COUNT] = {
    bit(CS_DEBUG),                    // CS_POOL
    0,                                // CS_DEBUG
    AFTER_SERVER,                     // CS_SERVER
    INNER,                            // CS_DIRECTORY
    INNER,                            // CS_SERVERFILE
    bit(CS_SESSION) | AFTER_SESSION,  // CS_RECONFIGURE
    AFTER_SESSION,                    // CS_SESSION
    INNER,                            // CS_TEMPLATE
    bit(CS_SERVER) | AFTER_SERVER,    // CS_FORM
};

#ifndef NDEBUG
thread_local unsigned held_sections;  // bit n: this thread holds section n

void note_taking(int n, const char *tag, int line) {
  if (SectionOrderBroken(held_sections, n)) {
    DebugPrintNoLock("OSCriticalSection %d %s#%d out of order (held %03X)\n", n, tag, line,
                     held_sections);
    fprintf(stderr, "section %d taken at %s#%d out of order (held %03X)\n", n, tag, line,
            held_sections);
    abort();
  }
  held_sections |= bit(n);
}
void note_released(int n) { held_sections &= ~bit(n); }
#else
void note_taking(int, const char *, int) {}
void note_released(int) {}
#endif

}  // namespace

bool SectionOrderBroken(unsigned held, int n) {
  if (n < 0 || n >= CRITICAL_SECTION_COUNT) return false;
  return (held & bit(n)) != 0 || (held & before[n]) != 0;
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
  note_taking(n, tag, line);
  int err = pthread_mutex_lock(&sections[n]);
  if (err != 0)
    SECTION_LINE(n, "OSCriticalSection %d %s#%d mutex lock errno %d\n", n, tag, line, err);
  if (traced) DebugPrint("OSCriticalSection %d %s#%d continue...\n", n, tag, line);
}

void OSEndCriticalSection(int n, const char *tag, int line) {
  if (n < 0 || n >= CRITICAL_SECTION_COUNT) {
    DebugPrint("OSEndCriticalSection %d %s#%d invalid\n", n, tag, line);
    return;
  }
  if (n > CS_DEBUG && DebugCategoryEnabled(DEBUG_THREADS))
    DebugPrint("OSEndCriticalSection %d %s#%d\n", n, tag, line);
  note_released(n);
  int err = pthread_mutex_unlock(&sections[n]);
  if (err != 0)
    SECTION_LINE(n, "OSEndCriticalSection %d %s#%d mutex unlock errno %d\n", n, tag, line, err);
}

}  // namespace wscore
