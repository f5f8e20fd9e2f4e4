// A minimal agent for peer tests: a forked process with a mailbox of its own.
//
// The child registers under a name (MAIL_CONNECT to mailbox 1), then records the command of every
// mail it receives until the queue goes away, and ends. Each event travels to the test through a
// pipe as one 32-bit word: the answer to its connect first, then every command received.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/vipc.h"
#include "runtime/vipclib.h"

namespace peertest {

// Sends a mail (header filled here, then body) to dest on the current queue. 0 or -1.
inline int send_mail(int dest, int command, int sender, const std::string &body = "", int tid = 0) {
  int q = rt::mbox_open(nullptr);
  if (q < 0) return -1;
  std::string mail(rt::MAIL_HEADER_SIZE, '\0');
  mail += body;
  rt::mail_header h{};
  h.dest.set(dest);
  h.handle.set(q);
  h.sender.set(sender);
  h.tid.set(tid != 0 ? tid : rt::mbox_next_tid());
  h.command.set(command);
  std::memcpy(mail.data(), &h, sizeof h);
  return rt::mbox_send(q, mail.data(), mail.size()) < 0 ? -1 : 0;
}

// The peer's log texts for an agent's registration and withdrawal.
inline std::string connect_line(const std::string &name) {
  char line[300];
  std::snprintf(line, sizeof line, "[sbxfdtnpeer] Connect agent:     %15s\n", name.c_str());
  return line;
}
inline std::string disconnect_line(const std::string &name) {
  char line[300];
  std::snprintf(line, sizeof line, "[sbxfdtnpeer] Disconnect agent:  %15s\n", name.c_str());
  return line;
}

class MailAgent {
 public:
  explicit MailAgent(const std::string &name) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      run(name, fds[1]);
    }
    close(fds[1]);
    pipe_ = fds[0];
  }
  ~MailAgent() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (pipe_ >= 0) close(pipe_);
  }
  MailAgent(const MailAgent &) = delete;
  MailAgent &operator=(const MailAgent &) = delete;

  pid_t pid() const { return pid_; }

  // The next event within ms, or 0 when none came.
  int32_t next(int ms = 5000) {
    struct pollfd p = {pipe_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return 0;
    int32_t v;
    return read(pipe_, &v, sizeof v) == sizeof v ? v : 0;
  }

  // Every event until the child ends (the queue was removed) or ms pass.
  std::vector<int32_t> rest(int ms = 8000) {
    std::vector<int32_t> events;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      end - std::chrono::steady_clock::now())
                                      .count());
      int32_t v = next(left > 0 ? left : 0);
      if (v == 0) break;
      events.push_back(v);
    }
    return events;
  }

 private:
  [[noreturn]] static void run(const std::string &name, int out) {
    int q = rt::mbox_open(nullptr);
    std::string body = name;
    body.push_back('\0');
    if (q < 0 || send_mail(rt::PEER_MBOX, rt::MAIL_CONNECT, getpid(), body) != 0) _exit(2);
    unsigned char buf[rt::AGENT_MAIL_MAX];
    for (;;) {
      int n = rt::mbox_receive(q, getpid(), buf, sizeof buf, false);
      if (n < 0) _exit(0);
      if (n < static_cast<int>(rt::MAIL_HEADER_SIZE)) continue;
      rt::mail_header h;
      std::memcpy(&h, buf, sizeof h);
      int32_t command = h.command.get();
      if (write(out, &command, sizeof command) != sizeof command) _exit(3);
    }
  }

  pid_t pid_ = -1;
  int pipe_ = -1;
};

}  // namespace peertest
