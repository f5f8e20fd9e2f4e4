// The thread of one accepted connection and the list of running requests.
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

#include "runtime/fd.h"
#include "webserver/core/connection.h"
#include "webserver/core/debug.h"
#include "webserver/core/event.h"
#include "webserver/core/http_receive.h"
#include "webserver/core/ospath.h"
#include "webserver/core/pool.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"
#include "webserver/core/thread.h"

namespace wscore {

namespace {

constexpr const char *TAG = "server";

// Deletes the request's temporary body file, closing its descriptor first.
void drop_temp_file(WBSORequest *req) {
  if (!req->TempFileName) return;
  rt::Fd(req->TempFile).reset();  // 0 is a descriptor too; -1 is none
  req->TempFile = -1;
  unlink(req->TempFileName);
  req->TempFileName = nullptr;
}

// Acts on a request result that concerns the whole server.
void server_result(WBSORequest *req) {
  WBSOServer *server = req->Server;
  if (req->Result == RESULT_SHUTDOWN_SERVER || req->Result == RESULT_SHUTDOWN_PROXY) {
    bool signal;
    {
      SectionLock lock(CS_SERVER, TAG, __LINE__);
      signal = req->Result == RESULT_SHUTDOWN_PROXY || server->Port != server->WBEMPort;
    }
    if (signal) OSSignalSemaphoreEvent(server->TerminationEvent, TAG, __LINE__);
  } else if (req->Result == RESULT_RECONNECT) {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    server->Flags |= SERVER_RECONFIGURE;
  }
}

// A waiting thread sleeps this long between two looks (a zero sleep would spin on the section
// against the very thread it waits for).
constexpr uint32_t YIELD_MS = 1;

bool handle_stored(WBSORequest *req) {
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  return req->Thread != 0;
}

// A new thread waits here for the accept thread to store its handle: it is woken when a handle
// was stored instead of looking again every millisecond (a new thread can run before its
// creator has returned from creating it). Never destroyed: request threads may outlive main.
pthread_mutex_t handle_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t handle_cond = PTHREAD_COND_INITIALIZER;

void wait_for_handle(WBSORequest *req) {
  pthread_mutex_lock(&handle_mutex);
  while (!handle_stored(req)) pthread_cond_wait(&handle_cond, &handle_mutex);
  pthread_mutex_unlock(&handle_mutex);
}

// Ends the request once the scheduler is not walking the active requests; false while it is.
bool end_request(WBSORequest *req) {
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  if (req->Server->SchedulerBlocking != 0) {
    DebugPrint("%s[%d]: blocking\n", "HTTPRequestThread", req->AcceptedSocket);
    return false;
  }
  if (req->Connection) req->Connection->Current = nullptr;
  EndActiveRequest(req);  // clears the group that holds req itself
  return true;
}

}  // namespace

extern "C" void HTTPRequestThread(void *arg) {
  auto *req = static_cast<WBSORequest *>(arg);
  WBSOServer *server = req->Server;
  // The record is complete once the accept thread has stored our handle.
  wait_for_handle(req);
  AddActiveRequest(req);
  VltWbsoUpdateRequestState(req, TAG, __LINE__);
  do {
    VltWbsoParseHttp(req);
    VltWbsoUpdateRequestState(req, TAG, __LINE__);
    WaitForTransactionQueue(req);
    drop_temp_file(req);
    if (req->Result == RESULT_SHUTDOWN_SERVER || (req->Socket >= 0 && !req->KeepAlive)) {
      if (req->Socket >= 0) {
        SERVER_TRACE(DEBUG_SOCKET | DEBUG_THREADS, "%s[%d]: closed %s", "HTTPRequestThread",
                     req->Socket, ctime_now().c_str());
        CloseHTTP(&req->Socket);
      }
    } else if (req->Socket >= 0) {
      SERVER_TRACE(DEBUG_SOCKET, "%s[%d]: keep alive\n", "HTTPRequestThread", req->Socket);
    }
    req->Received = 0;
    if (req->ReceiveBuffer) memset(req->ReceiveBuffer, 0, req->ReceiveCapacity);
  } while (req->KeepAlive && req->Socket >= 0);
  server_result(req);
  while (!end_request(req)) OSSleep(YIELD_MS);
  {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    if (server->ActiveRequests > 0) server->ActiveRequests--;
  }
  OSEndThread("HTTPRequestThread");
}

void notify_handle_stored() {
  // Taken so that a thread between its look and its wait cannot miss the wake-up.
  pthread_mutex_lock(&handle_mutex);
  pthread_cond_broadcast(&handle_cond);
  pthread_mutex_unlock(&handle_mutex);
}

void VltWbsoUpdateRequestState(WBSORequest *request, const char *tag, int line, uint32_t received) {
  ActiveRequestNode *node = nullptr;
  if (RequestRecordValid(request)) {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    node = request->StateNode;
    if (node) {
      node->Tag = tag;
      node->Line = line;
      node->Time = static_cast<uint32_t>(time(nullptr));
      node->Received += received;
    }
  }
  if (!node)
    DebugPrint("%s[-]: error %s#%d\n", "VltWbsoUpdateRequestState", tag ? tag : "unknown", line);
}

void SetHeadWait(WBSORequest *request, int64_t since) {
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  request->HeadSince = since;
}

void AddActiveRequest(WBSORequest *request) {
  WBSOServer *server = request->Server;
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  auto *node = static_cast<ActiveRequestNode *>(VltWbsoCallocMemory(
      &server->PoolRoot, &server->PoolGroup, 1, sizeof(ActiveRequestNode), TAG, __LINE__));
  node->Request = request;
  node->Time = static_cast<uint32_t>(time(nullptr));
  node->next = server->ActiveRequestList;
  server->ActiveRequestList = node;
  request->StateNode = node;
}

// Section 2 is held by the caller.
void RemoveActiveRequest(WBSORequest *request) {
  WBSOServer *server = request->Server;
  for (ActiveRequestNode **p = &server->ActiveRequestList; *p; p = &(*p)->next) {
    if (*p != request->StateNode) continue;
    ActiveRequestNode *node = *p;
    *p = node->next;
    VltWbsoFreeMemory(node, TAG, __LINE__);
    break;
  }
  request->StateNode = nullptr;
}

// Section 2 is held by the caller; request is gone afterwards.
void EndActiveRequest(WBSORequest *request) {
  WBSOServer *server = request->Server;
  if (ActiveRequestNode *node = request->StateNode) {
    node->Tag = TAG;
    node->Line = __LINE__;
    node->Time = static_cast<uint32_t>(time(nullptr));
  }
  RemoveActiveRequest(request);
  VltWbsoClearPool(server->PoolRoot, request->PoolGroup, TAG, __LINE__);
}

void WaitForTransactionQueue(WBSORequest *request) {
  WBSOServer *server = request->Server;
  if (!request->Url) return;
  for (;;) {
    bool held = false;
    {
      SectionLock lock(CS_SERVER, TAG, __LINE__);
      for (HoldListNode *n = server->TransactionQueue; n && !held; n = n->next)
        held = n->Name && OSStricmp(n->Name, request->Url) == 0;
    }
    if (!held) return;
    OSSleep(1000);
  }
}

}  // namespace wscore
