// A scripted HTTP server on a free port of the loopback (or of the address given, in network
// order) for the client tests: every connection's request (head and announced body) is recorded
// and answered with what the responder returns for it; an empty answer keeps the connection
// silent until the server stops.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wssvctest {

class ScriptServer {
 public:
  using Responder = std::function<std::string(const std::string &request)>;

  explicit ScriptServer(Responder responder, uint32_t address = htonl(INADDR_LOOPBACK))
      : responder_(std::move(responder)) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    if (bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(listen_, 16) != 0)
      std::abort();
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (pipe(stop_) != 0) std::abort();
    thread_ = std::thread([this] { run(); });
  }
  ~ScriptServer() {
    char b = 1;
    if (write(stop_[1], &b, 1) < 0) {
    }
    thread_.join();
    close(listen_);
    close(stop_[0]);
    close(stop_[1]);
  }
  ScriptServer(const ScriptServer &) = delete;
  ScriptServer &operator=(const ScriptServer &) = delete;

  uint16_t port() const { return port_; }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> g(mutex_);
    return requests_;
  }

 private:
  // false when the server stops first.
  bool wait_readable(int fd) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    while (poll(p, 2, -1) < 0) {
    }
    return !(p[1].revents & POLLIN);
  }

  std::string read_request(int fd) {
    std::string in;
    char buf[65536];
    size_t want = std::string::npos;
    while (want == std::string::npos || in.size() < want) {
      if (!wait_readable(fd)) break;
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
      size_t end = in.find("\r\n\r\n");
      if (want == std::string::npos && end != std::string::npos) {
        size_t length = 0;
        size_t at = in.find("Content-Length: ");
        if (at != std::string::npos && at < end)
          length = std::strtoul(in.c_str() + at + 16, nullptr, 10);
        want = end + 4 + length;
      }
    }
    return in;
  }

  void run() {
    for (;;) {
      if (!wait_readable(listen_)) return;
      int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string request = read_request(fd);
      {
        std::lock_guard<std::mutex> g(mutex_);
        requests_.push_back(request);
      }
      std::string reply = responder_(request);
      if (reply.empty()) {
        while (wait_readable(fd)) {
          char b[256];
          if (recv(fd, b, sizeof b, 0) <= 0) break;
        }
      } else {
        size_t sent = 0;
        while (sent < reply.size()) {
          ssize_t n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<size_t>(n);
        }
      }
      close(fd);
    }
  }

  Responder responder_;
  int listen_ = -1;
  int stop_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// The first line of a request.
inline std::string request_line(const std::string &request) {
  return request.substr(0, request.find("\r\n"));
}

// The value of the first header called name (exact case), "" when absent.
inline std::string header_of(const std::string &request, const std::string &name) {
  size_t at = request.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  at += name.size() + 4;
  return request.substr(at, request.find("\r\n", at) - at);
}

}  // namespace wssvctest
