// A UDP relay on a free loopback port in front of an SNMP agent, counting the requests that pass:
// it shows how many requests the web agent's items send, whatever else asks the same agent.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "runtime/fd.h"

namespace watest {

class UdpRelay {
 public:
  // Forwards every datagram to 127.0.0.1:target_port and the answers back to their sender.
  explicit UdpRelay(int target_port)
      : front_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)),
        back_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in any = loopback(0), target = loopback(target_port);
    if (front_.get() < 0 || back_.get() < 0 ||
        bind(front_.get(), reinterpret_cast<sockaddr *>(&any), sizeof any) != 0 ||
        connect(back_.get(), reinterpret_cast<sockaddr *>(&target), sizeof target) != 0)
      throw std::runtime_error("relay sockets");
    socklen_t len = sizeof any;
    getsockname(front_.get(), reinterpret_cast<sockaddr *>(&any), &len);
    port_ = ntohs(any.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~UdpRelay() {
    stop_ = true;
    thread_.join();
  }
  UdpRelay(const UdpRelay &) = delete;
  UdpRelay &operator=(const UdpRelay &) = delete;

  // "127.0.0.1:<port>", a session's computer name.
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Datagrams forwarded to the agent so far.
  int requests() const { return requests_; }

 private:
  static sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }

  void run() {
    char buf[65536];
    sockaddr_in client{};
    pollfd fds[2] = {{front_.get(), POLLIN, 0}, {back_.get(), POLLIN, 0}};
    while (!stop_) {
      if (poll(fds, 2, 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        socklen_t len = sizeof client;
        ssize_t n =
            recvfrom(front_.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&client), &len);
        if (n > 0 && send(back_.get(), buf, size_t(n), 0) == n) ++requests_;
      }
      if (fds[1].revents & POLLIN) {
        ssize_t n = recv(back_.get(), buf, sizeof buf, 0);
        if (n > 0)
          sendto(front_.get(), buf, size_t(n), 0, reinterpret_cast<sockaddr *>(&client),
                 sizeof client);
      }
    }
  }

  rt::Fd front_, back_;
  int port_ = -1;
  std::atomic<int> requests_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: starts once everything above is set
};

}  // namespace watest
