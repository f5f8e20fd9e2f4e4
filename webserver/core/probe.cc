/*
 * Answers three questions with short-lived TCP sockets: whether one can be created, whether a port
 * can be bound and whether connections to it succeed. The bind and connect probes build their
 * address alike, from the start-up record if its flag asks for that, else from a fallback each
 * passes in. An rt::Fd owns each socket, so returning also closes it. The scheduler reaches the
 * last two probes through the hooks at the end, which it keeps as function pointers.
 */
#include "webserver/core/probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "runtime/fd.h"
#include "webserver/core/debug.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/socket.h"
#include "webserver/core/thread.h"

namespace wscore {

static bool uses_address(const WBSOServer *server) {
  return server != nullptr && server->StartupConfig != nullptr &&
         (server->StartupConfig->Flags.get() & STARTUP_USE_ADDRESS) != 0;
}

static sockaddr_in probe_address(const WBSOServer *server, int port, in_addr_t fallback) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  // inet_addr yields network byte order, so fallback must be in that order too; both callers use
  // htonl.
  sa.sin_addr.s_addr = uses_address(server) ? inet_addr(server->StartupConfig->Address) : fallback;
  return sa;
}

static bool shut_down(WBSOServer *server) {
  SectionLock lock(CS_SERVER, "linux", __LINE__);
  return (server->Flags & SERVER_SHUT_DOWN) != 0;
}

void WaitTillNetworkUp(WBSOServer *server) {
  static const char fn[] = "WaitTillNetworkUp";
  for (;;) {
    rt::Fd s(OSSocket(AF_INET, SOCK_STREAM, 0));
    if (s.get() >= 0) {
      if (DebugCategoryEnabled(DEBUG_PORT)) DebugPrint("%s[%d]: ok\n", fn, s.get());
      return;
    }
    // Saved at once, since the debug calls may overwrite errno.
    int err = errno;
    if (DebugCategoryEnabled(DEBUG_PORT)) DebugPrint("%s[%d]: error %d\n", fn, s.get(), err);
    // Without a server no stop could ever be seen, so the first failure ends the wait.
    if (server == nullptr || shut_down(server)) return;
    OSSleep(1000);
  }
}

int VltWbsoIsPortBound(int port, WBSOServer *server) {
  rt::Fd s(OSSocket(AF_INET, SOCK_STREAM, 0));
  if (s.get() < 0) return 0;
  sockaddr_in sa = probe_address(server, port, htonl(INADDR_ANY));
  // bind() gives -1 for any error, so callers compare with 0, as the scheduler does before moving
  // to the primary port.
  int r = OSBind(s.get(), reinterpret_cast<sockaddr *>(&sa), sizeof sa);
  if (DebugCategoryEnabled(DEBUG_PORT))
    DebugPrint("%s[%d]: %s\n", "VltWbsoIsPortBound", port, r != 0 ? "yes" : "no");
  return r;
}

int AreWeListening(int port, WBSOServer *server) {
  if (server == nullptr || server->StartupConfig == nullptr) return 0;
  rt::Fd s(OSSocket(AF_INET, SOCK_STREAM, 0));
  if (s.get() < 0) return 0;
  sockaddr_in sa = probe_address(server, port, htonl(INADDR_LOOPBACK));
  int r = OSConnect(s.get(), reinterpret_cast<sockaddr *>(&sa), sizeof sa);
  // Taken before reset(), because closing the socket may change errno.
  int err = errno;
  s.reset();
  if (r == 0) return 1;
  // A refused connection gives 0. The three errors named here count as listening, so they do not
  // make the scheduler open its socket again.
  return err == ETIMEDOUT || err == EACCES || err == EADDRINUSE ? 1 : 0;
}

int OSIsPortBoundHook(int port, WBSOServer *server) { return VltWbsoIsPortBound(port, server); }
int OSAreWeListeningHook(int port, WBSOServer *server) { return AreWeListening(port, server); }

}  // namespace wscore
