#include "runtime/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/fd.h"

extern char **environ;

namespace rt {

namespace {

// The descriptor the shell writes its own exit status to (a single digit: the shell's
// redirections take no more).
constexpr int STATUS_FD = 9;

// Runs the command text in the shell itself (eval: no second shell) and, however the shell ends
// (the command's own "exit" included), writes the exit status to STATUS_FD first.
constexpr char STATUS_SCRIPT[] = "trap 'printf %d $? >&9' EXIT; eval \"$1\"";

// Owner of the spawn attributes and file actions.
class SpawnSetup {
 public:
  SpawnSetup() {
    ok_ = posix_spawnattr_init(&attr_) == 0;
    ok_ = posix_spawn_file_actions_init(&actions_) == 0 && ok_;
    // Every signal at its default (a caller that ignores SIGCHLD would keep a shell from
    // waiting for its pipeline) and an empty mask (a thread's blocked signals stay ours).
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    ok_ = ok_ && posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
          posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
          posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup &) = delete;
  SpawnSetup &operator=(const SpawnSetup &) = delete;

  bool dup2(int from, int to) {
    ok_ = ok_ && posix_spawn_file_actions_adddup2(&actions_, from, to) == 0;
    return ok_;
  }
  bool discard(int fd) {
    ok_ = ok_ && posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", O_WRONLY, 0) == 0;
    return ok_;
  }
  bool ok() const { return ok_; }
  const posix_spawnattr_t *attr() const { return &attr_; }
  const posix_spawn_file_actions_t *actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

// Reads fd to its end into sink. False on a read error.
bool drain(int fd, const OutputSink &sink) {
  char chunk[4096];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    sink(chunk, static_cast<size_t>(n));
  }
}

// The status the shell wrote before it ended, as a wait status; false when it wrote none.
bool reported_status(int fd, int *wait_status) {
  std::string text;
  if (!drain(fd, [&](const char *d, size_t n) { text.append(d, n < 16 ? n : 16); })) return false;
  if (text.empty() || text.size() > 3) return false;
  char *end = nullptr;
  long code = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || code < 0 || code > 255) return false;
  *wait_status = static_cast<int>(code) << 8;  // what WEXITSTATUS reads back
  return true;
}

bool is_executable(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

RunResult shell_run(const char *command, ShellErr err, const OutputSink &sink, int *wait_status) {
  int fds[2], status_fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return RunResult::PIPE_FAILED;
  Fd rd(fds[0]), wr(fds[1]);
  if (pipe2(status_fds, O_CLOEXEC) != 0) return RunResult::PIPE_FAILED;
  Fd status_rd(status_fds[0]), status_wr(status_fds[1]);

  SpawnSetup setup;
  setup.dup2(wr.get(), STDOUT_FILENO);
  if (err == ShellErr::CAPTURE)
    setup.dup2(wr.get(), STDERR_FILENO);
  else
    setup.discard(STDERR_FILENO);
  if (!setup.dup2(status_wr.get(), STATUS_FD)) return RunResult::SPAWN_FAILED;

  char sh[] = "sh", dash_c[] = "-c";
  char *argv[] = {
      sh, dash_c, const_cast<char *>(STATUS_SCRIPT), sh, const_cast<char *>(command), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, "/bin/sh", setup.actions(), setup.attr(), argv, environ) != 0)
    return RunResult::SPAWN_FAILED;
  wr.reset();  // the pipes end when the child's last writer is gone
  status_wr.reset();

  bool read_ok = drain(rd.get(), sink);
  rd.reset();
  int shell_status = 0;
  bool reported = reported_status(status_rd.get(), &shell_status);

  int status = 0;
  pid_t w;
  do {
    w = waitpid(pid, &status, 0);
  } while (w < 0 && errno == EINTR);
  if (w != pid) {
    // ECHILD: the caller ignores SIGCHLD and the system reaped the shell; its own report stands.
    if (errno != ECHILD || !reported) return RunResult::WAIT_FAILED;
    status = shell_status;
  }
  if (wait_status != nullptr) *wait_status = status;
  return read_ok ? RunResult::OK : RunResult::READ_FAILED;
}

int spawn_program(const char *file, char *const argv[], pid_t *pid) {
  SpawnSetup setup;
  if (!setup.ok()) return ENOMEM;
  return posix_spawnp(pid, file, setup.actions(), setup.attr(), argv, environ);
}

std::string find_program(const char *name) {
  if (name == nullptr || name[0] == '\0') return "";
  if (std::strchr(name, '/') != nullptr) return is_executable(name) ? name : "";
  const char *env = std::getenv("PATH");
  std::string dirs = env != nullptr ? env : "";
  dirs += ":/usr/local/bin:/bin:/usr/bin:/usr/sbin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    if (end > start) {
      std::string path = dirs.substr(start, end - start) + "/" + name;
      if (is_executable(path)) return path;
    }
    start = end + 1;
  }
  return "";
}

}  // namespace rt
