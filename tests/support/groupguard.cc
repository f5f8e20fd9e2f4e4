#include "tests/support/groupguard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <set>

namespace sbxtest {

namespace {

constexpr int GUARD_FD = 3;
constexpr int GROUPS_MAX = 4096;

// The guard's loop: only calls that are safe in the child of a threaded process. A positive
// number adds a group, a negative one removes it; at the end of the socket the rest are killed.
[[noreturn]] void guard_main(int fd) {
  if (dup2(fd, GUARD_FD) < 0) _exit(1);
  // Nothing of the test's descriptors may be kept open by the guard (a pipe someone reads to
  // its end, a listening socket).
  if (syscall(SYS_close_range, GUARD_FD + 1, ~0U, 0) != 0)
    for (int i = GUARD_FD + 1; i < 65536; ++i) close(i);
  setpgid(0, 0);  // out of the test's group: a group kill of the test must not end the guard
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGINT, SIG_IGN);
  signal(SIGTERM, SIG_IGN);
  static pid_t groups[GROUPS_MAX];
  int count = 0;
  for (;;) {
    int32_t word;
    ssize_t n = read(GUARD_FD, &word, sizeof word);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof word)) break;
    if (word > 0 && count < GROUPS_MAX) {
      groups[count++] = word;
    } else if (word < 0) {
      for (int i = 0; i < count; ++i)
        if (groups[i] == -word) groups[i--] = groups[--count];
    }
  }
  for (int i = 0; i < count; ++i) kill(-groups[i], SIGKILL);
  _exit(0);
}

struct Guard {
  std::mutex lock;
  int fd = -1;  // our end, CLOEXEC
  pid_t pid = -1;
  std::set<pid_t> groups;

  bool started() {
    if (fd >= 0) return true;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    pid_t p = fork();
    if (p < 0) {
      close(sv[0]);
      close(sv[1]);
      return false;
    }
    if (p == 0) guard_main(sv[1]);
    close(sv[1]);
    fd = sv[0];
    pid = p;
    return true;
  }

  void send(int32_t word) {
    if (fd < 0) return;
    // MSG_NOSIGNAL: a guard that was killed must not take the test with it.
    if (::send(fd, &word, sizeof word, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof word)) {
      close(fd);
      fd = -1;
    }
  }
};

Guard &guard() {
  static Guard *g = new Guard;  // never destroyed: children may be stopped during exit
  return *g;
}

}  // namespace

void guard_group(pid_t pgid) {
  Guard &g = guard();
  std::lock_guard<std::mutex> hold(g.lock);
  if (pgid <= 1 || !g.started()) return;
  g.groups.insert(pgid);
  g.send(pgid);
}

void release_empty_groups() {
  Guard &g = guard();
  std::lock_guard<std::mutex> hold(g.lock);
  for (auto it = g.groups.begin(); it != g.groups.end();) {
    if (kill(-*it, 0) != 0 && errno == ESRCH) {
      g.send(-*it);
      it = g.groups.erase(it);
    } else {
      ++it;
    }
  }
}

pid_t guard_pid() {
  Guard &g = guard();
  std::lock_guard<std::mutex> hold(g.lock);
  return g.pid;
}

}  // namespace sbxtest
