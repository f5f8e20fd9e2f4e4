/*
 * Talks HTTP/1.0 to a server on the loopback address and runs wrk as a child process to measure a
 * rate. The server's close marks the end of an answer, so fetch gathers bytes until then and lets
 * split_reply cut them up. Failures are told by value: a Reply with status 0, or -1 where a number
 * is returned.
 */
#include "tools/webbench/web.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "runtime/fd.h"

namespace webbench {

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

Reply fetch(int port, const std::string &path) {
  Reply r;
  rt::Fd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a = loopback(port);
  if (!s.valid() || connect(s.get(), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return r;
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  // MSG_NOSIGNAL makes a send to a closed connection fail here instead of ending the process with
  // SIGPIPE.
  if (send(s.get(), request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size()))
    return r;
  std::string got;
  char buf[16384];
  for (;;) {
    pollfd p{s.get(), POLLIN, 0};
    // The 30 seconds limit each wait, not the whole answer; on a timeout the bytes read so far are
    // dropped.
    if (poll(&p, 1, 30000) <= 0) return r;
    ssize_t n = recv(s.get(), buf, sizeof buf, 0);
    if (n < 0) return r;
    if (n == 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return split_reply(got);
}

int free_tcp_port() {
  rt::Fd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Port 0 lets the kernel choose; getsockname then reads back its choice.
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  if (!s.valid() || bind(s.get(), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
      getsockname(s.get(), reinterpret_cast<sockaddr *>(&a), &len) != 0)
    return -1;
  return ntohs(a.sin_port);
}

double wrk_rate(int port, const std::string &path, long seconds) {
  char cmd[512];
  snprintf(cmd, sizeof cmd,
           "wrk -t4 -c50 -d%lds -H 'Connection: close' 'http://127.0.0.1:%d%s' 2>&1", seconds, port,
           path.c_str());
  FILE *p = popen(cmd, "r");
  if (p == nullptr) return -1;
  double rate = -1;
  char line[512];
  while (fgets(line, sizeof line, p) != nullptr) {
    std::string l = line;
    // The label is 13 characters long, and atof skips the blanks after it.
    if (l.rfind("Requests/sec:", 0) == 0) rate = std::atof(l.c_str() + 13);
    if (l.find("Non-2xx") != std::string::npos || l.find("Socket errors") != std::string::npos)
      fprintf(stderr, "sbxwebbench: %s: %s", path.c_str(), line);
  }
  return pclose(p) == 0 ? rate : -1;
}

}  // namespace webbench
