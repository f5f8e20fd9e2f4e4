// Shell commands through /bin/sh -c with captured output, and mail through a mail command.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/fd.h"
#include "runtime/lib.h"
#include "runtime/log.h"
#include "runtime/paths.h"
#include "runtime/regtree.h"

namespace rt {

namespace {

// While it lives, SIGCHLD is not ignored, so our child stays waitable and its exit status
// readable even in a process that ignores SIGCHLD elsewhere.
class ChildReapable {
 public:
  ChildReapable() {
    struct sigaction cur;
    if (sigaction(SIGCHLD, nullptr, &cur) == 0 && cur.sa_handler == SIG_IGN) {
      saved_ = cur;
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigemptyset(&dfl.sa_mask);
      changed_ = sigaction(SIGCHLD, &dfl, nullptr) == 0;
    }
  }
  ~ChildReapable() {
    if (changed_) sigaction(SIGCHLD, &saved_, nullptr);
  }
  ChildReapable(const ChildReapable &) = delete;
  ChildReapable &operator=(const ChildReapable &) = delete;

 private:
  struct sigaction saved_ {};
  bool changed_ = false;
};

[[noreturn]] void run_child(int write_end, const char *command) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);  // a caller's blocked signals must not reach sh
  dup2(write_end, STDOUT_FILENO);
  dup2(STDOUT_FILENO, STDERR_FILENO);
  if (write_end != STDOUT_FILENO && write_end != STDERR_FILENO) close(write_end);
  execl("/bin/sh", "sh", "-c", command, static_cast<char *>(nullptr));
  agentlog_printf("process_linux_cmd: child's execv failed! command=%s\n", command);
  perror("execl failed");
  _exit(127);  // as the shell itself would: the command did not run
}

// Reads the pipe to its end: the first cap bytes into buffer, the rest dropped. The number of
// bytes kept, or -1 on a read error.
ssize_t drain_pipe(int fd, char *buffer, size_t cap) {
  size_t kept = 0;
  char scratch[512];
  for (;;) {
    char *dst = kept < cap ? buffer + kept : scratch;
    size_t room = kept < cap ? cap - kept : sizeof scratch;
    ssize_t n = read(fd, dst, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return static_cast<ssize_t>(kept);
    if (dst != scratch) kept += static_cast<size_t>(n);
  }
}

// Makes sure dir is our private directory: a real directory of ours, no access for others.
bool private_dir(const std::string &dir) {
  make_dirs(dir.c_str(), 1);
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace

int process_linux_cmd(const char *command, char *buffer, int *length, int *exit_status) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    agentlog_printf("process_linux_cmd: pipe() failed! command=%s\n", command);
    return -1;
  }
  Fd rd(fds[0]), wr(fds[1]);
  ChildReapable reapable;
  pid_t pid = fork();
  if (pid < 0) {
    agentlog_printf("process_linux_cmd: fork() failed! command=%s\n", command);
    return -1;
  }
  if (pid == 0) run_child(wr.get(), command);
  wr.reset();

  size_t cap = (buffer != nullptr && *length > 0) ? static_cast<size_t>(*length) - 1 : 0;
  ssize_t kept = drain_pipe(rd.get(), buffer, cap);
  if (buffer != nullptr && *length > 0) buffer[kept > 0 ? kept : 0] = '\0';

  int status = 0;
  pid_t w;
  do {
    w = waitpid(pid, &status, 0);
  } while (w < 0 && errno == EINTR);
  if (w != pid) {
    agentlog_printf("process_linux_cmd: waitpid() failed! command=%s\n", command);
    return -1;
  }
  if (exit_status != nullptr) *exit_status = status;
  if (kept < 0) {
    agentlog_printf("process_linux_cmd: read() failed! command=%s\n", command);
    *length = -1;
    return -1;
  }
  *length = static_cast<int>(kept);
  return 0;
}

int send_mail(const char *mail_command, const char *text) {
  std::string dir = suite_path(SPOOL_DIR) + "/tmp";
  std::string name = dir + "/mail.XXXXXX";
  if (!private_dir(dir)) {
    agentlog_printf("%s: Can't %s file: %s (PEER3020)\n", "send_mail", "open", name.c_str());
    return -1;
  }
  Fd fd(mkstemp(name.data()));  // mode 0600, a name nobody can predict
  if (fd.get() < 0) {
    agentlog_printf("%s: Can't %s file: %s (PEER3020)\n", "send_mail", "open", name.c_str());
    return -1;
  }
  if (!write_all(fd.get(), text, std::strlen(text))) {
    agentlog_printf("%s: Can't %s file: %s (PEER3020)\n", "send_mail", "write", name.c_str());
    unlink(name.c_str());
    return -1;
  }
  fd.reset();

  std::string command = std::string(mail_command) + " < " + shell_quote(name.c_str());
  char out[80];
  int len = sizeof out;
  int status = 0;
  int rc = process_linux_cmd(command.c_str(), out, &len, &status);
  unlink(name.c_str());
  if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    agentlog_printf("%s: Can't send UNIX mail message: %s  (PEER3021)\n", "send_mail",
                    mail_command);
    return -1;
  }
  return 0;
}

char *make_mail_text(const char *text) {
  size_t len = std::strlen(text);
  char *copy = static_cast<char *>(std::malloc(len + 1 + 80));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, len);
  copy[len] = '\n';
  copy[len + 1] = '\0';
  return copy;
}

char *find_program(const char *name) {
  // The name reaches the script only as its quoted positional argument.
  std::string script =
      "set -- " + shell_quote(name) +
      "; w=$(which \"$1\" 2>/dev/null) && [ -n \"$w\" ] && { echo \"$w\"; exit 0; };"
      " for d in /usr/local/bin /bin /usr/bin /usr/sbin; do"
      " if [ -f \"$d/$1\" ] && [ -x \"$d/$1\" ]; then echo \"$d/$1\"; exit 0; fi; done; exit 1";
  char out[256];
  int len = sizeof out;
  int status = 0;
  if (process_linux_cmd(script.c_str(), out, &len, &status) != 0) return nullptr;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return nullptr;
  out[std::strcspn(out, "\n")] = '\0';
  if (out[0] == '\0') return nullptr;
  return dup_string(out);
}

std::string shell_quote(const char *text) {
  std::string q = "'";
  for (const char *p = text; *p; ++p) {
    if (*p == '\'')
      q += "'\\''";
    else
      q += *p;
  }
  return q + "'";
}

std::string shell_quote_glob(const char *path) {
  std::string out;
  std::string run;
  auto flush = [&] {
    if (!run.empty()) out += shell_quote(run.c_str());
    run.clear();
  };
  for (const char *p = path; *p; ++p) {
    if (*p == '*' || *p == '?') {
      flush();
      out += *p;
    } else {
      run += *p;
    }
  }
  flush();
  return out.empty() ? "''" : out;
}

}  // namespace rt
