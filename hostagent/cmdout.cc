#include "hostagent/cmdout.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/fd.h"

extern char **environ;

namespace hostagent {

namespace {

// Owner of the spawn attributes and file actions.
class SpawnSetup {
 public:
  SpawnSetup() {
    ok_ = posix_spawnattr_init(&attr_) == 0;
    ok_ = posix_spawn_file_actions_init(&actions_) == 0 && ok_;
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup &) = delete;
  SpawnSetup &operator=(const SpawnSetup &) = delete;

  // The child gets default signal dispositions (the agent ignores SIGCHLD, which would keep
  // the shell from waiting for its pipeline), an empty mask, write_end as its stdout and
  // /dev/null as its stderr.
  bool prepare(int write_end) {
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    return ok_ && posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
           posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
           posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0 &&
           posix_spawn_file_actions_adddup2(&actions_, write_end, STDOUT_FILENO) == 0 &&
           posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0) ==
               0;
  }
  const posix_spawnattr_t *attr() const { return &attr_; }
  const posix_spawn_file_actions_t *actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

// Reads fd to its end into *out. False on a read error.
bool read_to_end(int fd, std::string *out) {
  char chunk[4096];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(chunk, size_t(n));
  }
}

// Waits for the child. Where SIGCHLD is ignored the system reaps it and waitpid ends with
// ECHILD once it is gone; that is fine, its status is not used.
void reap(pid_t pid) {
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

int cmdout_read(const char *command, std::string *out) {
  out->clear();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  rt::Fd rd(fds[0]), wr(fds[1]);
  SpawnSetup setup;
  if (!setup.prepare(wr.get())) return -1;
  char sh[] = "sh", dash_c[] = "-c";
  char *argv[] = {sh, dash_c, const_cast<char *>(command), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, "/bin/sh", setup.actions(), setup.attr(), argv, environ) != 0) return -1;
  wr.reset();  // the pipe ends when the pipeline's last writer is gone
  bool read_ok = read_to_end(rd.get(), out);
  rd.reset();
  reap(pid);
  return read_ok ? 0 : -1;
}

std::vector<std::string> cmdout_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    lines.emplace_back(line.substr(0, CMDOUT_LINE_MAX));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace hostagent
