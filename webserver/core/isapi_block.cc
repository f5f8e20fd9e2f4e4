// The control block of a request and the callbacks that read variables, write to the client
// and read the body.
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "webserver/core/connection.h"
#include "webserver/core/http_parse.h"
#include "webserver/core/http_send.h"
#include "webserver/core/isapi_server.h"
#include "webserver/core/pool.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"

namespace wscore {

namespace {

constexpr const char TAG[] = "isapi_block.cc";

bool recognised(uint32_t method) { return method != METHOD_NONE; }

// Trailing text after the digits is ignored, while text without a leading number gives 0. A value
// above 0xFFFFFFFF also gives 0, so 4294967296 counts as no length instead of being cut to its low
// 32 bits.
uint32_t content_length(WBSORequest *req) {
  const char *text = LookupServerVariable(req, "CONTENT_LENGTH");
  char *end = nullptr;
  unsigned long v = strtoul(text, &end, 10);
  return end == text || v > 0xFFFFFFFFul ? 0 : static_cast<uint32_t>(v);
}

// The bytes received for an unrecognised method as the client sent them: the reader ended the
// request line in place, so a copy gets its CR LF back.
const uint8_t *raw_bytes(WBSORequest *req) {
  if (!req->ReceiveBuffer || req->Received == 0) return reinterpret_cast<const uint8_t *>("");
  // The copy leaves the receive buffer as the reader left it, and the extra byte leaves room for a
  // terminator after the data.
  auto *copy = static_cast<char *>(VltWbsoCallocMemory(&req->Server->PoolRoot, &req->PoolGroup, 1,
                                                       req->Received + 1, TAG, __LINE__));
  memcpy(copy, req->ReceiveBuffer, req->Received);
  uint32_t end = req->Http.Position;
  // Position is taken as the offset just past the request line. For "FOO /" with CR LF it is 7, so
  // index 6 gets LF back and index 5 gets CR. Only NUL bytes are replaced, so a line that ended in
  // a bare LF keeps the byte before it.
  if (!req->Http.LineNul && end >= 1 && end <= req->Received && copy[end - 1] == '\0') {
    copy[end - 1] = '\n';
    if (end >= 2 && copy[end - 2] == '\0') copy[end - 2] = '\r';
  }
  return reinterpret_cast<const uint8_t *>(copy);
}

}  // namespace

IsapiECB *BuildIsapiECB(WBSORequest *req) {
  HttpRequestFields &h = req->Http;
  uint32_t *root = &req->Server->PoolRoot;
  auto *ecb = static_cast<IsapiECB *>(
      VltWbsoCallocMemory(root, &req->PoolGroup, 1, sizeof(IsapiECB), TAG, __LINE__));
  ecb->cbSize = sizeof(IsapiECB);
  ecb->dwVersion = ISAPI_VERSION;
  ecb->ConnID = req;
  ecb->lpszMethod = LookupServerVariable(req, "REQUEST_METHOD");
  ecb->lpszQueryString = LookupServerVariable(req, "QUERY_STRING");
  ecb->lpszPathInfo = LookupServerVariable(req, "PATH_INFO");
  // Empty and not null, because send_form formats this pointer as a string when the extension
  // names no template.
  ecb->lpszPathTranslated = "";
  ecb->lpszContentType = LookupServerVariable(req, "CONTENT_TYPE");
  if (recognised(h.Method)) {
    ecb->cbTotalBytes = content_length(req);
    ecb->cbAvailable = h.BodyLength;
    ecb->lpbData = reinterpret_cast<const uint8_t *>(h.Body ? h.Body : "");
  } else {
    ecb->cbTotalBytes = req->Received;
    // Equal counts tell the extension that no part of the request is left to fetch with
    // ReadClient.
    ecb->cbAvailable = req->Received;
    ecb->lpbData = raw_bytes(req);
  }
  ecb->GetServerVariable = IsapiGetServerVariable;
  ecb->WriteClient = IsapiWriteClient;
  ecb->ReadClient = IsapiReadClient;
  ecb->ServerSupportFunction = IsapiServerSupportFunction;
  // The support services reach the block through this field, and they test it for null because a
  // request may not have one yet.
  h.Ecb = ecb;
  return ecb;
}

int32_t IsapiGetServerVariable(WBSORequest *req, const char *name, void *buffer, uint32_t *size) {
  if (!req || !name || !buffer || !size || !req->Http.Variables) return 0;
  SERVER_TRACE(DEBUG_ISAPICALLS | DEBUG_ISAPI, "GetServerVariable[%d]: '%s' (%d bytes, %08X)\n",
               req->Socket, name, static_cast<int>(*size),
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(buffer)));
  // The table ends at the entry whose Name is null. The first matching name decides, even if its
  // value is null.
  for (const ServerVariable *v = req->Http.Variables; v->Name; v++) {
    if (strcasecmp(v->Name, name) != 0) continue;
    if (!v->Value) break;
    size_t length = strlen(v->Value);
    // The comparison is strict because the terminator needs a byte too: "POST" needs *size 5. With
    // 4 nothing is copied, *size becomes 5 and the result is 0, so the caller can retry with
    // enough room.
    bool fits = length < *size;
    if (fits) memcpy(buffer, v->Value, length + 1);
    *size = static_cast<uint32_t>(length + 1);
    if (fits)
      SERVER_TRACE(DEBUG_ISAPICALLS | DEBUG_ISAPI, "GetServerVariable[%d]: '%s' (%d bytes)\n'%s'\n",
                   req->Socket, name, static_cast<int>(length), v->Value);
    return fits ? 1 : 0;
  }
  SERVER_TRACE(DEBUG_ISAPICALLS | DEBUG_ISAPI, "GetServerVariable[%d]: '%s' NOT FOUND\n",
               req->Socket, name);
  return 0;
}

int32_t IsapiWriteClient(WBSORequest *req, const void *buffer, uint32_t *bytes, uint32_t reserved) {
  if (!req || !bytes || reserved > 1) return 0;
  SERVER_TRACE(DEBUG_ISAPICALLS | DEBUG_ISAPI,
               "WriteClient[%d]: Buffer %08X, BytesToWrite %08X, Reserved %08X\n", req->Socket,
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(buffer)), *bytes, reserved);
  // A null buffer is accepted only together with a count of 0.
  if (!buffer && *bytes) return 0;
  size_t sent = 0;
  int rc = VltWbsoSendHttp(&req->Socket, buffer, *bytes, &sent);
  *bytes = static_cast<uint32_t>(sent);
  SERVER_TRACE(DEBUG_ISAPICALLS | DEBUG_ISAPI, "WriteClient[%d]: %d bytes sent\n", req->Socket,
               static_cast<int>(sent));
  return rc == 0 ? 1 : 0;
}

int32_t IsapiReadClient(WBSORequest *req, void *buffer, uint32_t *size) {
  if (!req || !buffer || !size) return 0;
  // Without a body file the call succeeds with a count of 0, which a reading loop takes as the end
  // of the body.
  if (req->TempFile < 0 || !req->TempFileName) {
    if (*size > 0) static_cast<char *>(buffer)[0] = '\0';
    *size = 0;
    return 1;
  }
  ssize_t n;
  do {
    n = read(req->TempFile, buffer, *size);
  } while (n < 0 && errno == EINTR);
  // A failed read looks like the end of the body to the extension; only LastError keeps the
  // reason.
  if (n < 0) {
    req->Http.LastError = errno;
    n = 0;
  }
  *size = static_cast<uint32_t>(n);
  return 1;
}

uint16_t NextNamespaceNumber() {
  static std::mutex lock;
  static uint32_t last = 0;
  std::lock_guard<std::mutex> hold(lock);
  // Zero means that no number has been drawn yet. The wrap below turns 65535 + 1 into 10 and never
  // leaves 0 behind, so the random start is chosen once per process. The lock keeps two threads
  // from getting the same number.
  if (last == 0) {
    do {
      last = static_cast<uint32_t>((time(nullptr) + random()) % 100);
    } while (last < 10);
  } else {
    last = (last + 1) & 0xFFFF;
    if (last == 0) last = 10;
  }
  return static_cast<uint16_t>(last);
}

}  // namespace wscore
