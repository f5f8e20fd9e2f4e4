// One request: the head up to its blank line, the request line split, the extension called.
#include "webserver/core/request_standin.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "webserver/core/connection.h"
#include "webserver/core/debug.h"
#include "webserver/core/extension_standin.h"
#include "webserver/core/pool.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"

namespace wscore {

namespace {

constexpr const char *TAG = "http";
constexpr uint32_t HEAD_LIMIT = 8192;
// The lengths in these fixed answers are counted by hand and must follow the text: "not found" and
// its line end make 10 bytes, "bad request" and its line end 12.
constexpr char NOT_FOUND[] =
    "HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 10\r\n\r\nnot found\n";
constexpr char BAD_REQUEST[] =
    "HTTP/1.0 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 12\r\n\r\nbad "
    "request\n";

// Receives until the head ends; false when the peer closed or the head is too long.
bool read_head(WBSORequest *req) {
  WBSOServer *server = req->Server;
  if (!req->ReceiveBuffer) {
    // One byte beyond the limit for the terminator: Received can reach 8192, and index 8192 is
    // then the last byte. The block belongs to the request's pool group and goes when that group
    // is cleared, so nothing here frees it.
    req->ReceiveCapacity = HEAD_LIMIT + 1;
    req->ReceiveBuffer = static_cast<char *>(VltWbsoCallocMemory(
        &server->PoolRoot, &req->PoolGroup, 1, req->ReceiveCapacity, TAG, __LINE__));
  }
  while (req->Received < HEAD_LIMIT) {
    ssize_t n =
        recv(req->Socket, req->ReceiveBuffer + req->Received, HEAD_LIMIT - req->Received, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    req->Received += static_cast<uint32_t>(n);
    req->ReceiveBuffer[req->Received] = '\0';
    // Searches from the start of the buffer each time, so a blank line split between two receives
    // is still found. Bytes after it stay in the buffer.
    if (strstr(req->ReceiveBuffer, "\r\n\r\n") || strstr(req->ReceiveBuffer, "\n\n")) return true;
  }
  return false;
}

char *pooled(WBSORequest *req, const std::string &text) {
  auto *p = static_cast<char *>(VltWbsoCallocMemory(&req->Server->PoolRoot, &req->PoolGroup, 1,
                                                    text.size() + 1, TAG, __LINE__));
  memcpy(p, text.c_str(), text.size() + 1);
  return p;
}

}  // namespace

void VltWbsoParseHttp(WBSORequest *req) {
  // Set before any early return: the request thread acts on Result afterwards, and KeepAlive 0
  // makes it close the socket and leave its loop.
  req->Result = 0;
  req->KeepAlive = 0;
  if (!read_head(req)) {
    // A peer that closed without sending anything gets no answer; a partial or overlong head gets
    // a 400.
    if (req->Received > 0) WriteClient(req, BAD_REQUEST, sizeof BAD_REQUEST - 1);
    return;
  }
  VltWbsoUpdateRequestState(req, TAG, __LINE__);
  std::string head(req->ReceiveBuffer, req->Received);
  std::string line = head.substr(0, head.find_first_of("\r\n"));
  size_t sp1 = line.find(' ');
  // For "GET /a?x=1 HTTP/1.0" the spaces are at 3 and 10, so the target is the 6 characters from
  // 4, "/a?x=1", giving Url "/a" and query "x=1". Without a second space the target runs to the
  // end of the line.
  size_t sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
  if (sp1 == std::string::npos || sp1 == 0) {
    WriteClient(req, BAD_REQUEST, sizeof BAD_REQUEST - 1);
    return;
  }
  std::string method = line.substr(0, sp1);
  std::string target =
      line.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);
  size_t q = target.find('?');
  std::string query = q == std::string::npos ? "" : target.substr(q + 1);
  // Copied to the pool because the request thread still compares Url with the transaction queue
  // after this function's strings are gone.
  req->Url = pooled(req, target.substr(0, q));
  WBSOIsapiReference *ext = FindExtension(req->Server, req->Url);
  if (!ext || !ext->HttpExtensionProc) {
    WriteClient(req, NOT_FOUND, sizeof NOT_FOUND - 1);
    return;
  }
  ExtensionCall call{req, pooled(req, method), req->Url, pooled(req, query)};
  // The extension's result can concern the whole server: the request thread checks it for shutdown
  // and reconnect once its loop ends.
  req->Result = ext->HttpExtensionProc(&call);
}

}  // namespace wscore
