// System calls of the host agent that tests replace: file-system statistics, the clock, the
// shell runner and the start-up pause.
//
// The agent is single-threaded; the table is read on that thread and replaced only by tests
// before they run the code under test. Each member defaults to the real system call.
#pragma once

#include <cstdint>
#include <ctime>

namespace hostagent {

// The statvfs figures the file-system table is built from.
struct FsStats {
  uint64_t frsize = 0;  // fragment size, bytes
  uint64_t blocks = 0;  // fragments in the file system
  uint64_t bavail = 0;  // fragments free for unprivileged users
  uint64_t files = 0;   // file nodes
  uint64_t ffree = 0;   // free file nodes
};

struct HostSys {
  // 0 with *out filled, or -1 with errno set.
  int (*statvfs)(const char *path, FsStats *out);
  // Seconds since the epoch.
  time_t (*now)();
  // Runs a /bin/sh command, capturing at most *len - 1 bytes of output (NUL-terminated) and
  // storing the captured count through len; 0 or -1.
  int (*run)(const char *command, char *out, int *len);
  // Pauses the calling thread.
  void (*pause_seconds)(unsigned seconds);
};

// The process-wide table (see the ownership note above).
HostSys &hostsys();

// Puts every member back to the real call.
void hostsys_reset();

}  // namespace hostagent
