// The nine numbered, process-wide critical sections of the web server library.
//
// Each section is a non-recursive mutex (adaptive: a taker spins briefly before it sleeps)
// with a fixed role; no thread ever takes a section it already holds. Every call passes the
// caller's module tag ("server", "http", "pool", ...) and source line, which only the debug
// lines show.
//
// Orders of taking (outer before inner):
//   5 before 6 and 2   a configuration run takes 5, then 6 (and releases it), then 2
//   6 before 2 and 4   sessions, then server state or the shared server-process file
//   2 before 4 and 7   server state, then the server-process file or template files
//   8 before 2         the end of a form post takes 2 while it still holds 8
//   0 and 1 innermost  an allocation or a debug line may happen under any other section,
//                      and an allocation may write a debug line (0 before 1)
#pragma once

namespace wscore {

enum CriticalSection : int {
  CS_POOL = 0,         // the pool allocator: every allocation, free and pool walk
  CS_DEBUG = 1,        // debug output, the debug file switch and the debug console
  CS_SERVER = 2,       // server record flags, markers, counters and the lists hanging off it
  CS_DIRECTORY = 3,    // directory creation, unique ids, home-page check, ini files, cookie jar
  CS_SERVERFILE = 4,   // the shared server-process file, held from reading to closing
  CS_RECONFIGURE = 5,  // one whole configuration run or port reconnection
  CS_SESSION = 6,      // the session table and user tokens
  CS_TEMPLATE = 7,     // template files and the shared output file handles
  CS_FORM = 8,         // form posts, one at a time, held to the end of that request
};

inline constexpr int CRITICAL_SECTION_COUNT = 9;

// Creates the nine mutexes; a failing one is reported and the others are still created.
void OSInitializeCriticalSections(const char *tag, int line);
void OSReleaseCriticalSections(const char *tag, int line);

// Take and release section n. A number above 8 is reported as invalid and ignored.
// Sections 2 to 8 are traced in the threads category; 0 and 1 never are.
void OSCriticalSection(int n, const char *tag, int line);
void OSEndCriticalSection(int n, const char *tag, int line);

// True when taking section n while the sections of the mask held (bit m = section m) breaks the
// orders above: n is held already, or n is to be taken before one of them. Sections the orders
// do not relate may be taken either way. In builds without NDEBUG every take is checked against
// the calling thread's held sections, and a break is reported and aborts.
bool SectionOrderBroken(unsigned held, int n);

// The owner of a section for the code of this library: takes it now, releases it when it goes.
class SectionLock {
 public:
  SectionLock(CriticalSection n, const char *tag, int line) : n_(n), tag_(tag), line_(line) {
    OSCriticalSection(n_, tag_, line_);
  }
  ~SectionLock() { OSEndCriticalSection(n_, tag_, line_); }
  SectionLock(const SectionLock &) = delete;
  SectionLock &operator=(const SectionLock &) = delete;

 private:
  CriticalSection n_;
  const char *tag_;
  int line_;
};

}  // namespace wscore
