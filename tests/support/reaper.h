// Adopts the daemons a test starts.
//
// A daemon forks and its parent exits, so the daemon is the test's grandchild. While a Reaper
// lives, the test process is a child subreaper: orphaned descendants become its children, so
// the test can wait for a daemon's exit status, and whatever is still running when the Reaper
// dies is killed and reaped. One Reaper per test process at a time.
#pragma once

#include <sys/types.h>

#include <vector>

namespace sbxtest {

class Reaper {
 public:
  Reaper();
  ~Reaper();
  Reaper(const Reaper &) = delete;
  Reaper &operator=(const Reaper &) = delete;

  // The process's current children.
  static std::vector<pid_t> children();

  // Waits up to ms for the child pid to end; its wait status, or -1 when it did not end.
  int wait_exit(pid_t pid, int ms);
};

}  // namespace sbxtest
