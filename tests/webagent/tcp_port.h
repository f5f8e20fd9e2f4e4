// TCP ports of the web agent's tests: one taken by the test, and whether one is served.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

#include "runtime/fd.h"

namespace watest {

inline sockaddr_in tcp_address(uint32_t host, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(host);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

// A socket listening on every address at port, so that a server cannot take it; invalid when
// the port is in use.
inline rt::Fd hold_tcp_port(int port) {
  rt::Fd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr = tcp_address(INADDR_ANY, port);
  if (bind(s.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      listen(s.get(), 1) != 0)
    return rt::Fd();
  return s;
}

// True while something accepts connections on 127.0.0.1:port.
inline bool listening(int port) {
  rt::Fd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr = tcp_address(INADDR_LOOPBACK, port);
  return connect(s.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
}

}  // namespace watest
