// Port choice and the listen socket.
#include "webserver/core/server_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "webserver/core/debug.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"
#include "webserver/core/socket.h"
#include "webserver/core/thread.h"

namespace wscore {

namespace {

constexpr const char *TAG = "server";
// A backlog of 5 overflows as soon as a handful of clients connect at once: the kernel drops
// their SYNs and each one waits a whole retransmit timeout (a second or more). The kernel
// clamps this to net.core.somaxconn.
constexpr int LISTEN_BACKLOG = SOMAXCONN;
constexpr int BIND_RETRIES = 10;

// EACCES counts as occupied too, so a port this process may not bind is passed over instead of
// ending the walk.
bool in_use(int e) { return e == EACCES || e == EADDRINUSE; }

}  // namespace

// Advances the port word to the next candidate and returns 1 while there is one to bind, else 0.
// With preferred port 2301 and range 49400 to 49500, successive calls give 2301, 49400, 49401 and
// so on to 49500, then 0. Takes no section itself; ConnectPort calls it under section 2.
int NextServerPort(WBSOServer *server) {
  WBSOStartupConfig *cfg = server->StartupConfig;
  if (server->Port & PORT_MOVE) {
    // Saved before the word is zeroed; zero makes the choice start over from the preferred port.
    server->MovedFromPort = server->Port & PORT_MASK;
    server->Port = 0;
  }
  uint32_t flags = cfg->Flags.get();
  int preferred = cfg->Port.get();
  int start = cfg->RangeStart.get();
  int end = cfg->RangeEnd.get();
  if (flags & STARTUP_SECOND_RANGE) {
    preferred = 0;
    start = server->SecondRangeStart;
    end = server->SecondRangeEnd;
  }
  if (preferred == 0 && start == 0 && end == 0) {
    preferred = server->WBEMPort;
    start = server->FirstRangeStart;
    end = server->FirstRangeEnd;
  }
  if (server->Port == 0 && (flags & STARTUP_PRIMARY_PORT) && !(flags & STARTUP_SECOND_RANGE))
    preferred = server->WBEMPort;
  // Written back so that the next call reads the same preferred port and range and can tell from
  // the port word where the walk stands.
  cfg->Port.set(static_cast<uint16_t>(preferred));
  cfg->RangeStart.set(static_cast<uint16_t>(start));
  cfg->RangeEnd.set(static_cast<uint16_t>(end));

  // A configured port without a range, say 8080, gets one try: the next step goes to start, which
  // is 0, and ends the walk.
  int candidate = preferred ? preferred : start;
  int upper = end ? end : candidate;
  int result = 0;
  bool kept = false;
  if (server->Port & PORT_KEEP) {
    server->Port &= PORT_MASK;
    int p = static_cast<int>(server->Port);
    // A port that is no longer allowed becomes 0, which restarts the choice; an allowed one stays
    // and is returned again.
    if (p != preferred && !(p >= start && p <= end)) server->Port = 0;
    result = 1;
    kept = true;
  }
  if (server->Port & PORT_MASK) {
    candidate = static_cast<int>(server->Port & PORT_MASK);
    // From the preferred port the walk enters the range at its start; inside the range it goes up
    // by one.
    if (!kept) candidate = candidate == preferred ? start : candidate + 1;
  }
  if (candidate != 0 && (candidate == preferred || candidate <= upper) &&
      static_cast<uint32_t>(candidate) != server->Port) {
    server->Port = static_cast<uint32_t>(candidate);
    if (static_cast<uint32_t>(candidate) != server->MovedFromPort) result = 1;
  }
  return result;
}

// Takes section 2, so it must not be called with that section held. The same goes for
// listen_socket.
uint32_t current_port(WBSOServer *server) {
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  return server->Port & PORT_MASK;
}

int listen_socket(WBSOServer *server) {
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  return server->ListenSocket;
}

// Section 2 is held for the whole walk, including the one-second waits, because NextServerPort
// changes the port word. The caller must not hold it.
int ConnectPort(WBSOServer *server) {
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    int e = Error("socket");
    DebugPrint("%s[%dw]: error %d\n", "ConnectPort", s, e);
    return e;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  WBSOStartupConfig *cfg = server->StartupConfig;
  if (cfg->Flags.get() & STARTUP_USE_ADDRESS) addr.sin_addr.s_addr = inet_addr(cfg->Address);
  bool retry_mode = false;
  // Removed before the walk: with the bit left in, a word without a port would not equal zero in
  // NextServerPort.
  if (server->Port & PORT_RETRY) {
    server->Port &= ~PORT_RETRY;
    retry_mode = true;
  }
  int err = 0;
  int retries = 0;
  // One socket serves every attempt, since a failed bind leaves it unbound.
  while (NextServerPort(server)) {
    int port = static_cast<int>(server->Port & PORT_MASK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (OSBind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
      err = 0;
      if (listen(s, LISTEN_BACKLOG) != 0) {
        err = Error("listen");
        break;
      }
      SERVER_TRACE(DEBUG_PORT | DEBUG_STARTUP, "%s[%dw]: listening at %d\n", "ConnectPort", s,
                   port);
      break;
    }
    int bind_errno = errno;
    err = Error("bind");
    if (err == 0) err = bind_errno;  // a benign errno is still a failed bind here
    // Other errors do not depend on the port number, so trying further ports would not help.
    if (!in_use(err)) break;
    if (!retry_mode) continue;
    // Ten waits are allowed, so the eleventh failed bind gives up.
    if (++retries > BIND_RETRIES) break;
    SERVER_TRACE(DEBUG_PORT, "%s[%dw]: retry %d of %d\n", "ConnectPort", s, retries, BIND_RETRIES);
    OSSleep(1000);
    // Without this bit the next call would step to another port. 2301 becomes 0x800008FD, and
    // NextServerPort masks it back to 2301 and returns 1.
    server->Port |= PORT_KEEP;
  }
  // Reached after a failed bind or listen as well, so the flag says that a socket was stored, not
  // that a port answers.
  server->ListenSocket = s;
  server->Flags |= SERVER_LISTENING;
  return err;
}

void ShutdownCommunications(WBSOServer *server) {
  int s = server->ListenSocket;
  SERVER_TRACE(DEBUG_SHUTDOWN, "%s[%dw]: shutdown TCP\n", "ShutdownCommunications", s);
  if (s >= 0) {
    if (server->AcceptThread) {
      // The accept thread owns the socket: waking it makes it close the socket itself, so
      // the descriptor number cannot be reused under its feet.
      shutdown(s, SHUT_RDWR);
    } else {
      close(s);
      // Marks the descriptor as gone, so a repeated call does not close a number that may have
      // been reused.
      server->ListenSocket = -1;
    }
  }
  if (server->MonitorSocket >= 0) {
    SERVER_TRACE(DEBUG_SHUTDOWN, "%s[%dw]: shutdown UDP monitor\n", "ShutdownCommunications", s);
    // The monitor thread owns its socket: it is woken and closes the socket itself.
    if (server->MonitorThread)
      shutdown(server->MonitorSocket, SHUT_RDWR);
    else
      closesocket(server->MonitorSocket);
    server->MonitorSocket = -1;
  }
  for (int i = server->AdapterCount - 1; i >= 0; i--) {
    // The array may be null, and negative entries hold no open socket; both are skipped.
    if (!server->AdapterSockets || server->AdapterSockets[i] < 0) continue;
    SERVER_TRACE(DEBUG_SHUTDOWN, "%s[%dw]: shutdown UDP[%d]\n", "ShutdownCommunications", s, i);
    closesocket(server->AdapterSockets[i]);
    server->AdapterSockets[i] = -1;
  }
}

}  // namespace wscore
