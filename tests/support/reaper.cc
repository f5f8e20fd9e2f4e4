/*
 * Makes the test process the parent of orphaned daemons, finds them through /proc and ends those
 * left over.
 */
#include "tests/support/reaper.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/support/fixtures.h"
#include "tests/support/groupguard.h"

namespace sbxtest {

Reaper::Reaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

Reaper::~Reaper() {
  // Killing a child can orphan its own children, which then come to this process and are found in
  // the next round.
  for (int round = 0; round < 3; ++round) {
    std::vector<pid_t> pids = children();
    if (pids.empty()) break;
    for (pid_t p : pids) kill(p, SIGKILL);
    for (pid_t p : pids) wait_exit(p, 3000);
  }
  // Only after the reaping, since orphans go elsewhere once this is off. The groups emptied above
  // can then be released.
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  release_empty_groups();
}

std::vector<pid_t> Reaper::children() {
  std::vector<pid_t> pids;
  const pid_t guard = guard_pid();  // the group guard is no daemon of the test
  std::error_code ec;
  for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::istringstream in(read_file(task.path().string() + "/children"));
    pid_t p;
    while (in >> p)
      if (p != guard) pids.push_back(p);
  }
  return pids;
}

int Reaper::wait_exit(pid_t pid, int ms) {
  int status = -1;
  eventually(
      [&] {
        int st;
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) status = st;
        // An error, such as a pid that is no child or was already reaped, ends the wait at once
        // with -1.
        return r == pid || r < 0;
      },
      ms);
  return status;
}

}  // namespace sbxtest
