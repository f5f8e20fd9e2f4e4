#include "webserver/core/socket.h"

#include <arpa/inet.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "webserver/core/debug.h"

namespace wscore {

int OSStartupSockets() {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  return sigaction(SIGPIPE, &sa, nullptr) == 0 ? 0 : errno;
}

int OSCleanupSockets() { return 0; }

int OSSocket(int family, int type, int protocol) { return socket(family, type | SOCK_CLOEXEC, protocol); }
int OSAccept(int s, sockaddr *a, socklen_t *l) { return accept4(s, a, l, SOCK_CLOEXEC); }
int OSConnect(int s, const sockaddr *a, socklen_t l) { return connect(s, a, l); }
int OSListen(int s, int backlog) { return listen(s, backlog); }
ssize_t OSReceive(int s, void *b, size_t n, int f) { return recv(s, b, n, f); }
ssize_t OSSend(int s, const void *b, size_t n, int f) { return send(s, b, n, f); }
ssize_t OSReceiveFrom(int s, void *b, size_t n, int f, sockaddr *a, socklen_t *l) {
  return recvfrom(s, b, n, f, a, l);
}
ssize_t OSSendTo(int s, const void *b, size_t n, int f, const sockaddr *a, socklen_t l) {
  return sendto(s, b, n, f, a, l);
}
int OSSetSocketOptions(int s, int level, int option, const void *v, socklen_t l) {
  return setsockopt(s, level, option, v, l);
}
int OSClose(int fd) { return close(fd); }

int OSBind(int s, const sockaddr *a, socklen_t l) {
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  return bind(s, a, l);
}

uint16_t OSHtons(uint16_t v) { return htons(v); }
uint32_t OSHtonl(uint32_t v) { return htonl(v); }
uint32_t OSNtohl(uint32_t v) { return ntohl(v); }
in_addr_t OSInetAddr(const char *dotted) { return inet_addr(dotted); }
const char *OSInetNtoa(in_addr a) { return inet_ntoa(a); }
int OSGetHostNameRaw(char *b, size_t n) { return gethostname(b, n); }
hostent *OSGetHostByAddr(const void *a, socklen_t l, int family) { return gethostbyaddr(a, l, family); }

void closesocket(int s) {
  if (s == -1) return;
  shutdown(s, SHUT_RDWR);
  if (close(s) != 0) Error("closesocket");
}

char *OSGetHostName(char *buffer, size_t length) {
  if (length == 0) return buffer;
  struct utsname un;
  if (uname(&un) != 0) {
    buffer[0] = '\0';
    return buffer;
  }
  std::snprintf(buffer, length, "%s", un.nodename);
  return buffer;
}

int Error(const char *function) {
  int err = errno;
  if (DebugCategoryEnabled(DEBUG_SOCKET)) DebugPrint("Error: Function '%s' failure(%d)\n", function, err);
  switch (err) {
    case ENOENT:
    case EINVAL:
    case EMFILE:
    case EPROTO:
    case ECONNRESET:
      if (DebugCategoryEnabled(DEBUG_PORT)) DebugPrint("Error: Function '%s' failure(%d)\n", function, err);
      errno = err;
      return 0;
    default:
      errno = err;
      return err;
  }
}

int OSIsAddressInUse(int e) { return e == EACCES || e == EADDRINUSE; }
int OSIsNotSocket(int e) { return e == ENOTSOCK || e == ECONNABORTED; }
int OSIsTimedOut(int e) { return e == ETIMEDOUT; }

int OSSocketErrorHandler(int *error) {
  if (*error == EBADF) {
    if (DebugCategoryEnabled(DEBUG_SOCKET)) DebugPrint("RECV Error: SocketErrorHandler(%d)\n", *error);
    return *error;
  }
  *error = 0;
  return 0;
}

int OSSocketStubAccept16(uint16_t) { return 1; }
int OSSocketStubZero() { return 0; }

}  // namespace wscore
