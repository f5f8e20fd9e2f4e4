// The accept thread: one per server, alive while the server runs.
#include "webserver/core/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "webserver/core/configure.h"
#include "webserver/core/debug.h"
#include "webserver/core/event.h"
#include "webserver/core/pool.h"
#include "webserver/core/probe.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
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
  OSCriticalSection(2, TAG, __LINE__);
  bool stopping = (server->Flags & (SERVER_STOPPING | SERVER_SHUT_DOWN)) != 0;
  OSEndCriticalSection(2, TAG, __LINE__);
  return stopping;
}

// After accept failed for good on the listen socket: closes it and, unless the server stops,
// sets up a new one. False when the loop is to end.
bool relisten(WBSOServer *server, int listen_socket, int e) {
  SERVER_TRACE(DEBUG_PORT, "%s[%dw]: error %d\n", "WBSOConnection", listen_socket, e);
  OSCriticalSection(2, TAG, __LINE__);
  close(listen_socket);
  server->ListenSocket = -1;
  bool stopping = (server->Flags & (SERVER_STOPPING | SERVER_SHUT_DOWN)) != 0;
  bool asked = (server->Port & (PORT_KEEP | PORT_MOVE)) || (server->Flags & SERVER_RECONNECTING);
  if (!stopping && !asked) server->Port |= PORT_KEEP;  // a broken socket: listen again, same port
  uint32_t mode = CONFIG_LISTEN | CONFIG_NO_FOREIGN;
  if (server->Flags & SERVER_RELISTEN || !asked) mode |= CONFIG_RECONNECT_ONLY;
  OSEndCriticalSection(2, TAG, __LINE__);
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

// Builds the record of an accepted connection under section 2 and starts its thread. The
// section is not held across the thread's creation: the record is complete and counted before
// the thread exists, and the thread waits for its handle, which is stored under the section.
// False when the record cannot be had (the caller closes the socket and ends the loop).
bool start_request(WBSOServer *server, int s, const sockaddr_in &peer) {
  OSCriticalSection(2, TAG, __LINE__);
  uint32_t group = POOL_NEW_GROUP;
  auto *req = static_cast<WBSORequest *>(
      VltWbsoCallocMemory(&server->PoolRoot, &group, 1, sizeof(WBSORequest), TAG, __LINE__));
  if (!req) {
    OSEndCriticalSection(2, TAG, __LINE__);
    return false;
  }
  req->Size = REQUEST_RECORD_SIZE;
  req->PoolGroup = group;
  req->Socket = s;
  req->AcceptedSocket = s;
  req->ClientIp = peer.sin_addr.s_addr;
  req->ClientPort = peer.sin_port;
  const auto *b = reinterpret_cast<const uint8_t *>(&peer.sin_addr.s_addr);
  snprintf(req->ClientAddress, sizeof req->ClientAddress, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  req->Server = server;
  req->TempFile = -1;
  VltWbsoNamePool(server->PoolRoot, group, req->ClientAddress, TAG, __LINE__);
  FindConnectionRecord(server, req);
  if (server->Flags & OPT_REQUEST_LOGGING_ON) ConnectionHook(req);
  server->ActiveRequests++;
  size_t stack = server->StackSize;
  OSEndCriticalSection(2, TAG, __LINE__);

  OSThreadHandle thread = OSStartThread("HTTPRequestThread", HTTPRequestThread, stack, req);
  OSCriticalSection(2, TAG, __LINE__);
  if (thread) {
    req->Thread = thread;
  } else {  // no thread: the connection ends here
    server->ActiveRequests--;
    req->Connection->Current = nullptr;
    close(s);
    VltWbsoClearPool(server->PoolRoot, group, TAG, __LINE__);
  }
  OSEndCriticalSection(2, TAG, __LINE__);
  return true;
}

}  // namespace

extern "C" void WBSOConnection(void *arg) {
  auto *server = static_cast<WBSOServer *>(arg);
  SERVER_TRACE(DEBUG_THREADS, "%s[%dw]: signaling\n", "WBSOConnection", server->ListenSocket);
  OSSignalSemaphoreEvent(server->StartupEvent, TAG, __LINE__);
  uint32_t backoff = BACKOFF_FIRST_MS;
  int relisten_streak = 0;
  for (;;) {
    OSCriticalSection(2, TAG, __LINE__);
    int ls = server->ListenSocket;
    bool reconnecting = (server->Flags & SERVER_RECONNECTING) != 0;
    OSEndCriticalSection(2, TAG, __LINE__);
    if (ls < 0) {
      if (!reconnecting || server_stopping(server)) break;
      OSSleep(BACKOFF_FIRST_MS);  // a reconnection is setting up the next socket
      continue;
    }
    SERVER_TRACE(DEBUG_THREADS, "%s[%dw]: waiting\n", "WBSOConnection", ls);
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int s = accept4(ls, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_CLOEXEC);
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
    if (VltWbsoPoolCount(server->PoolRoot) > MAX_SERVER_POOLS) {
      DebugPrint("%s[%dw]: Lot of memory held (%d pools), release now\n", "WBSOConnection", ls,
                 static_cast<int>(VltWbsoPoolCount(server->PoolRoot)));
      OSCriticalSection(2, TAG, __LINE__);
      server->Flags |= SERVER_RELEASE_MEMORY;
      OSEndCriticalSection(2, TAG, __LINE__);
      close(s);
      continue;
    }
    if (!start_request(server, s, peer)) {
      close(s);
      break;
    }
  }
  OSCriticalSection(2, TAG, __LINE__);
  wssvc::VltWbsoUpdateConfigurationTime(server, 0);
  server->AcceptThread = 0;
  OSEndCriticalSection(2, TAG, __LINE__);
  DebugPrint("%s[%dw]: shutdown\n", "WBSOConnection", server->ListenSocket);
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

void ConnectionHook(WBSORequest *) {}

}  // namespace wscore
