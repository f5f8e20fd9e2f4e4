// The server's TCP side below HTTP: the connection record of one accepted socket, the records
// kept per client, the list of running requests, the accept thread and the request thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "webserver/core/http_request.h"
#include "webserver/core/thread.h"

namespace wscore {

struct WBSOServer;
struct ConnectionRecord;
struct ActiveRequestNode;

// Request results that the connection thread acts on.
inline constexpr uint32_t RESULT_SHUTDOWN_SERVER = 1012;
inline constexpr uint32_t RESULT_SHUTDOWN_PROXY = 1013;
inline constexpr uint32_t RESULT_RECONNECT = 1014;

// More pools than this in the server's root and the scheduler is asked to release the idle
// ones at once.
inline constexpr uint32_t MAX_SERVER_POOLS = 69;
// Live requests the server holds at once. A connection beyond this closes the one that has
// waited longest for its request head, or, when none is waiting, is itself closed.
inline constexpr uint32_t MAX_ACTIVE_REQUESTS = 256;

// One accepted connection, zeroed in a pool group of its own in the server's root; the group
// holds everything of the connection and is cleared when the connection ends. Owned by its
// request thread, which alone closes Socket; other threads only shut it down to wake it.
struct WBSORequest {
  uint32_t Size;          // sizeof(WBSORequest)
  OSThreadHandle Thread;  // set by the accept thread under section 2
  uint32_t PoolGroup;
  int32_t Socket;          // -1 once closed
  int32_t AcceptedSocket;  // the accepted descriptor number, kept for the debug lines
  uint32_t ClientIp;       // network byte order
  uint16_t ClientPort;     // network byte order
  char ClientAddress[16];  // dotted text, also the pool group's name
  WBSOServer *Server;
  ConnectionRecord *Connection;
  ActiveRequestNode *StateNode;
  // Filled by the request reader.
  uint32_t Result;
  int32_t KeepAlive;
  char *Url;
  uint32_t Received;
  char *ReceiveBuffer;
  uint32_t ReceiveCapacity;
  char *TempFileName;
  int32_t TempFile;
  int64_t AcceptTime;      // monotonic ms of the accept; the first head's deadline runs from it
  int64_t HeadSince;       // under section 2: monotonic ms since a head is awaited, 0 otherwise;
                           // the socket stays open while it is set
  HttpRequestFields Http;  // the rest of the request reader's and the response writer's fields
};

inline bool RequestRecordValid(const WBSORequest *request) {
  return request != nullptr && request->Size == sizeof(WBSORequest);
}

// ConnectionRecord::Flags: the current request's URL is parsed (Text holds it).
inline constexpr uint32_t CONNECTION_URL_PARSED = 0x1;

// One per client address and port, never freed while the server runs; under section 2.
struct ConnectionRecord {
  ConnectionRecord *next;
  uint32_t ClientIp;    // network order
  uint16_t ClientPort;  // network order
  uint32_t FirstTime;
  uint32_t LastTime;
  WBSORequest *Current;  // null while idle
  uint32_t Flags;        // cleared at every new connection
  char *Text;            // pooled, released at every new connection
};

// Where a running request last reported itself; newest first, under section 2.
struct ActiveRequestNode {
  ActiveRequestNode *next;
  WBSORequest *Request;
  const char *Tag;
  int32_t Line;
  uint32_t Time;
  uint32_t Received;  // bytes the connection has received so far
  uint32_t ShutDown;  // 1 once the scheduler shut the silent connection down
};

// One URL held by the debug hold list (WBSOServer::TransactionQueue); under section 2.
struct HoldListNode {
  HoldListNode *next;
  const char *Name;
};

// The accept thread, started with the server's stack size; arg is the WBSOServer.
extern "C" void WBSOConnection(void *server);
// The thread of one accepted connection; arg is its WBSORequest.
extern "C" void HTTPRequestThread(void *request);
// Wakes the request threads that wait for their handle; the accept thread calls it after it
// stored one (and released section 2).
void notify_handle_stored();

// Reuses the first idle record of the request's client address or appends a new one, then
// makes it the request's. Section 2 is held by the caller.
ConnectionRecord *FindConnectionRecord(WBSOServer *server, WBSORequest *request);

// Running requests and where they are.
// received: bytes that have just arrived, counted for the scheduler's silent-connection check.
void VltWbsoUpdateRequestState(WBSORequest *request, const char *tag, int line,
                               uint32_t received = 0);
// Marks the request as waiting for a head since the monotonic ms given (0: no longer waiting);
// takes section 2. The socket is not closed while the mark is set.
void SetHeadWait(WBSORequest *request, int64_t since);
void AddActiveRequest(WBSORequest *request);
void RemoveActiveRequest(WBSORequest *request);
void EndActiveRequest(WBSORequest *request);

// Keeps the connection (its request is answered already) while the hold list holds the
// request's URL, looking again once a second.
void WaitForTransactionQueue(WBSORequest *request);

}  // namespace wscore
