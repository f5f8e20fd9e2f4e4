/*
 * Passes socket work to the system calls almost unchanged and sorts their failures.
 * OSStartupSockets has to run before data is sent, so that writing to a closed peer fails with
 * EPIPE instead of ending the process. Failed closes go through Error, which logs them and leaves
 * errno as it was.
 */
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

int OSSocket(int family, int type, int protocol) {
  return socket(family, type | SOCK_CLOEXEC, protocol);
}
int OSConnect(int s, const sockaddr *a, socklen_t l) { return connect(s, a, l); }
ssize_t OSReceive(int s, void *b, size_t n, int f) { return recv(s, b, n, f); }
ssize_t OSSend(int s, const void *b, size_t n, int f) { return send(s, b, n, f); }

int OSBind(int s, const sockaddr *a, socklen_t l) {
  int one = 1;
  // Lets a restarted server bind its port while old connections linger in TIME_WAIT.
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  return bind(s, a, l);
}

hostent *OSGetHostByAddr(const void *a, socklen_t l, int family) {
  return gethostbyaddr(a, l, family);
}

void closesocket(int s) {
  if (s == -1) return;
  // Wakes a thread blocked on the socket, which close alone need not do.
  shutdown(s, SHUT_RDWR);
  if (close(s) != 0) Error("closesocket");
}

char *OSGetHostName(char *buffer, size_t length) {
  // Without room for a terminator, nothing is written.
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
  // Saved first because the debug output may change errno; each branch restores it.
  int err = errno;
  if (DebugCategoryEnabled(DEBUG_SOCKET))
    DebugPrint("Error: Function '%s' failure(%d)\n", function, err);
  switch (err) {
    case ENOENT:
    case EINVAL:
    case EMFILE:
    case EPROTO:
    case ECONNRESET:
      if (DebugCategoryEnabled(DEBUG_PORT))
        DebugPrint("Error: Function '%s' failure(%d)\n", function, err);
      errno = err;
      return 0;
    default:
      errno = err;
      return err;
  }
}

int OSSocketErrorHandler(int *error) {
  if (*error == EBADF) {
    if (DebugCategoryEnabled(DEBUG_SOCKET))
      DebugPrint("RECV Error: SocketErrorHandler(%d)\n", *error);
    return *error;
  }
  *error = 0;
  return 0;
}

}  // namespace wscore
