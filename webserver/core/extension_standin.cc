// The extension list and the write to a client.
#include "webserver/core/extension_standin.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "webserver/core/connection.h"
#include "webserver/core/debug.h"
#include "webserver/core/ospath.h"
#include "webserver/core/pool.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"

namespace wscore {

namespace {
constexpr const char *TAG = "register";
}

int WBSORegisterIsapiExtension(WBSOServer *server, const char *name, HttpExtensionProcFn proc,
                               TerminateExtensionFn terminate) {
  if (!server || !name || !*name) return 2;
  auto *e = static_cast<WBSOIsapiReference *>(VltWbsoCallocMemory(
      &server->PoolRoot, &server->PoolGroup, 1, sizeof(WBSOIsapiReference), TAG, __LINE__));
  snprintf(e->Name, sizeof e->Name, "%s", name);
  e->HttpExtensionProc = proc;
  e->TerminateExtension = terminate;
  OSCriticalSection(2, TAG, __LINE__);
  const auto *ip = reinterpret_cast<const uint8_t *>(&server->HostNetIp);
  int port = static_cast<int>(server->Port & PORT_MASK);
  snprintf(e->Redirect, sizeof e->Redirect, "/Proxy/%d_%d_%d_%d/%d", ip[0], ip[1], ip[2], ip[3],
           port);
  snprintf(e->HostInetPort, sizeof e->HostInetPort, "%d", port);
  WBSOIsapiReference **tail = &server->Extensions;
  while (*tail) tail = &(*tail)->Next;
  *tail = e;
  OSEndCriticalSection(2, TAG, __LINE__);
  return 0;
}

WBSOIsapiReference *FindExtension(WBSOServer *server, const char *url) {
  WBSOIsapiReference *best = nullptr;
  size_t best_len = 0;
  OSCriticalSection(2, TAG, __LINE__);
  for (WBSOIsapiReference *e = server->Extensions; e; e = e->Next) {
    size_t n = strlen(e->Name);
    if (n >= best_len && OSStrnicmp(url, e->Name, n) == 0 && strlen(url) >= n) {
      best = e;
      best_len = n;
    }
  }
  OSEndCriticalSection(2, TAG, __LINE__);
  return best;
}

int WriteClient(WBSORequest *request, const void *bytes, size_t length) {
  const char *p = static_cast<const char *>(bytes);
  while (length > 0 && request->Socket >= 0) {
    ssize_t n = send(request->Socket, p, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return length == 0 ? 1 : 0;
}

}  // namespace wscore
