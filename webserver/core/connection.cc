// The accept thread: one per server, alive while the server runs.
#include "webserver/core/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "runtime/fd.h"
#include "webserver/core/configure.h"
#include "webserver/core/debug.h"
#include "webserver/core/event.h"
#include "webserver/core/http_limits.h"
#include "webserver/core/pool.h"
#include "webserver/core/probe.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_port.h"
#include "webserver/core/server_trace.h"
#include "webserver/core/thread.h"
#include "webserver/core/user_options.h"
#include "webserver/services/entry.h"

namespace wscore {

namespace {

constexpr const char *TAG = "server";
constexpr uint32_t BACKOFF_FIRST_MS = 100;
constexpr uint32_t BACKOFF_LAST_MS = 1000;

bool resource_error(int e) { return e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM; }
bool transient_error(int e) { return e == ECONNABORTED || e == EPROTO || e == EINTR; }

bool server_stopping(WBSOServer *server) {
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  return (server->Flags & (SERVER_STOPPING | SERVER_SHUT_DOWN)) != 0;
}

// After accept failed for good on the listen socket: closes it and, unless the server stops,
// sets up a new one. False when the loop is to end.
bool relisten(WBSOServer *server, int listen_socket, int e) {
  SERVER_TRACE(DEBUG_PORT, "%s[%dw]: error %d\n", "WBSOConnection", listen_socket, e);
  bool stopping;
  uint32_t mode = CONFIG_LISTEN | CONFIG_NO_FOREIGN;
  {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    close(listen_socket);
    server->ListenSocket = -1;
    stopping = (server->Flags & (SERVER_STOPPING | SERVER_SHUT_DOWN)) != 0;
    bool asked = (server->Port & (PORT_KEEP | PORT_MOVE)) || (server->Flags & SERVER_RECONNECTING);
    if (!stopping && !asked) server->Port |= PORT_KEEP;  // a broken socket: listen again, same port
    if (server->Flags & SERVER_RELISTEN || !asked) mode |= CONFIG_RECONNECT_ONLY;
  }
  if (stopping) {
    SERVER_TRACE(DEBUG_PORT, "%s[%dw]: not reconfiguring\n", "WBSOConnection", listen_socket);
    return false;
  }
  SERVER_TRACE(DEBUG_PORT, "%s[%dw]: reconfiguring\n", "WBSOConnection", listen_socket);
  WaitTillNetworkUp(server);
  int result = 0;
  VltWbsoConfigureHTTPServer(server, mode, &result);
  return true;
}

// With the live requests at their limit: shuts down the connection that has waited longest
// for its request head, so that its thread ends and the new connection gets its place. False
// when no connection waits for a head (the new one is then refused). Section 2 is held.
bool make_room(WBSOServer *server) {
  if (server->ActiveRequests < MAX_ACTIVE_REQUESTS) return true;
  WBSORequest *oldest = nullptr;
  for (ActiveRequestNode *n = server->ActiveRequestList; n; n = n->next) {
    WBSORequest *r = n->Request;
    if (r && r->HeadSince != 0 && (!oldest || r->HeadSince < oldest->HeadSince)) oldest = r;
  }
  if (!oldest) return false;
  SERVER_TRACE(DEBUG_SOCKET | DEBUG_THREADS, "%s[%d]: make room\n", "WBSOConnection",
               oldest->AcceptedSocket);
  oldest->HeadSince = 0;  // chosen once; its socket is still open (see SetHeadWait)
  shutdown(oldest->AcceptedSocket, SHUT_RDWR);
  return true;
}

// Builds the record of an accepted connection under section 2 and starts its thread. The
// section is not held across the thread's creation: the record is complete and counted before
// the thread exists, and the thread waits for its handle, which is stored under the section
// (the thread is woken when it is).
// False when the record cannot be had (the loop ends). The request's thread takes the socket;
// without a thread it stays with the caller, which closes it.
bool start_request(WBSOServer *server, rt::Fd &socket, const sockaddr_in &peer) {
  int s = socket.get();
  WBSORequest *req;
  uint32_t group = POOL_NEW_GROUP;
  size_t stack;
  {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    req = static_cast<WBSORequest *>(
        VltWbsoCallocMemory(&server->PoolRoot, &group, 1, sizeof(WBSORequest), TAG, __LINE__));
    if (!req) return false;
    req->Size = sizeof(WBSORequest);
    req->PoolGroup = group;
    req->Socket = s;
    req->AcceptedSocket = s;
    req->ClientIp = peer.sin_addr.s_addr;
    req->ClientPort = peer.sin_port;
    const auto *b = reinterpret_cast<const uint8_t *>(&peer.sin_addr.s_addr);
    snprintf(req->ClientAddress, sizeof req->ClientAddress, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    req->Server = server;
    req->TempFile = -1;
    req->AcceptTime = HttpNowMs();
    VltWbsoNamePool(server->PoolRoot, group, req->ClientAddress, TAG, __LINE__);
    FindConnectionRecord(server, req);
    server->ActiveRequests++;
    stack = server->StackSize;
  }

  OSThreadHandle thread = OSStartThread("HTTPRequestThread", HTTPRequestThread, stack, req);
  {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    if (thread) {
      req->Thread = thread;
      socket.release();
    } else {  // no thread: the connection ends here
      server->ActiveRequests--;
      req->Connection->Current = nullptr;
      VltWbsoClearPool(server->PoolRoot, group, TAG, __LINE__);
    }
  }
  // The request may be gone once the section is released; the wake-up touches none of it.
  if (thread) notify_handle_stored();
  return true;
}

}  // namespace

extern "C" void WBSOConnection(void *arg) {
  auto *server = static_cast<WBSOServer *>(arg);
  SERVER_TRACE(DEBUG_THREADS, "%s[%dw]: signaling\n", "WBSOConnection", listen_socket(server));
  OSSignalSemaphoreEvent(server->StartupEvent, TAG, __LINE__);
  uint32_t backoff = BACKOFF_FIRST_MS;
  int relisten_streak = 0;
  for (;;) {
    int ls;
    bool reconnecting;
    {
      SectionLock lock(CS_SERVER, TAG, __LINE__);
      ls = server->ListenSocket;
      reconnecting = (server->Flags & SERVER_RECONNECTING) != 0;
    }
    if (ls < 0) {
      if (!reconnecting || server_stopping(server)) break;
      OSSleep(BACKOFF_FIRST_MS);  // a reconnection is setting up the next socket
      continue;
    }
    SERVER_TRACE(DEBUG_THREADS, "%s[%dw]: waiting\n", "WBSOConnection", ls);
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    rt::Fd accepted(accept4(ls, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_CLOEXEC));
    int s = accepted.get();
    if (s < 0) {
      int e = errno;
      if (!server_stopping(server) && (transient_error(e) || resource_error(e))) {
        SERVER_TRACE(DEBUG_PORT, "%s[%dw]: ignore %d\n", "WBSOConnection", ls, e);
        if (resource_error(e)) {
          OSSleep(backoff);
          backoff = backoff * 2 > BACKOFF_LAST_MS ? BACKOFF_LAST_MS : backoff * 2;
        }
        continue;
      }
      // A new socket that fails at once again (no port could be bound) waits before the
      // next attempt, so a lost port never turns into a busy loop.
      if (relisten_streak++ > 0) {
        OSSleep(backoff);
        backoff = backoff * 2 > BACKOFF_LAST_MS ? BACKOFF_LAST_MS : backoff * 2;
      }
      if (!relisten(server, ls, e)) break;
      continue;
    }
    relisten_streak = 0;
    backoff = BACKOFF_FIRST_MS;
    SERVER_TRACE(DEBUG_SOCKET | DEBUG_THREADS, "%s[%d]: opened %s", "WBSOConnection", s,
                 ctime_now().c_str());
    // Idle pools are memory to give back, never a reason to keep a client out.
    uint32_t pools = VltWbsoPoolCount(server->PoolRoot);
    bool ask, room;
    {
      SectionLock lock(CS_SERVER, TAG, __LINE__);
      ask = pools > MAX_SERVER_POOLS && !(server->Flags & SERVER_RELEASE_MEMORY);
      if (ask) server->Flags |= SERVER_RELEASE_MEMORY;
      room = make_room(server);
    }
    if (ask)
      DebugPrint("%s[%dw]: Lot of memory held (%d pools), release now\n", "WBSOConnection", ls,
                 static_cast<int>(pools));
    if (!room) {
      SERVER_TRACE(DEBUG_SOCKET, "%s[%d]: busy, closed\n", "WBSOConnection", s);
      continue;
    }
    if (!start_request(server, accepted, peer)) break;
  }
  int last_socket;
  {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    wssvc::VltWbsoUpdateConfigurationTime(server, 0);
    server->AcceptThread = 0;
    last_socket = server->ListenSocket;
  }
  DebugPrint("%s[%dw]: shutdown\n", "WBSOConnection", last_socket);
  OSSignalSemaphoreEvent(server->AcceptEndedEvent, TAG, __LINE__);
  OSEndThread("WBSOConnection");
}

ConnectionRecord *FindConnectionRecord(WBSOServer *server, WBSORequest *request) {
  ConnectionRecord *rec = nullptr;
  ConnectionRecord **tail = &server->ConnectionRecords;
  for (ConnectionRecord *r = server->ConnectionRecords; r; r = r->next) {
    if (!rec && r->ClientIp == request->ClientIp && !r->Current) rec = r;
    tail = &r->next;
  }
  uint32_t now = static_cast<uint32_t>(time(nullptr));
  if (!rec) {
    rec = static_cast<ConnectionRecord *>(VltWbsoCallocMemory(
        &server->PoolRoot, &server->PoolGroup, 1, sizeof(ConnectionRecord), TAG, __LINE__));
    rec->ClientIp = request->ClientIp;
    rec->ClientPort = request->ClientPort;
    rec->FirstTime = now;
    *tail = rec;
  }
  rec->LastTime = now;
  rec->Current = request;
  rec->Flags = 0;
  if (rec->Text) VltWbsoFreeMemory(rec->Text, TAG, __LINE__);
  rec->Text = nullptr;
  request->Connection = rec;
  return rec;
}

}  // namespace wscore
