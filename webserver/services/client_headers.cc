// Header lists of the client: the request headers it sends and the response headers it reads.
// Cookie values never reach a trace line.
#include <cstring>
#include <string>

#include "webserver/core/ospath.h"
#include "webserver/core/pool.h"
#include "webserver/core/pool_string.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"
#include "webserver/services/client.h"
#include "webserver/services/client_lists.h"

namespace wssvc {

namespace {

constexpr const char *TAG = "client";

// The whole name is compared, ignoring case. Both directions are covered: the cookies sent and
// those received.
bool secret_header(const char *name) {
  return wscore::OSStricmp(name, "Cookie") == 0 || wscore::OSStricmp(name, "Set-Cookie") == 0;
}

// The trace line of a header the caller added; a cookie's value stays out of it.
void trace_header(const char *caller, const HttpClient *client, const wscore::HttpHeader *h) {
  if (secret_header(h->Name))
    SERVER_TRACE(wscore::DEBUG_CLIENT, "%s[%d]: %s\n", caller, client->SocketCopy, h->Name);
  else
    SERVER_TRACE(wscore::DEBUG_CLIENT, "%s[%d]: %s = %s\n", caller, client->SocketCopy, h->Name,
                 h->Value);
}

// The entry and both of its strings come from the caller's pool group, so they belong to that
// group and not to the list.
wscore::HttpHeader *new_header(uint32_t *root, uint32_t *group, const std::string &name,
                               const std::string &value) {
  auto *h = static_cast<wscore::HttpHeader *>(
      wscore::VltWbsoCallocMemory(root, group, 1, sizeof(wscore::HttpHeader), TAG, __LINE__));
  h->Name = wscore::DuplicatePoolString(root, group, name.c_str(), TAG, __LINE__);
  h->Value = wscore::DuplicatePoolString(root, group, value.c_str(), TAG, __LINE__);
  return h;
}

}  // namespace

// With a name, name and value are taken as given and a null value becomes an empty one. Without a
// name, the line is split at its first ':', and everything behind it is kept, including a leading
// blank: "Server: x" gives "Server" and " x". A line without a ':' adds nothing.
wscore::HttpHeader *AddHeaderToList(uint32_t *root, uint32_t *group, wscore::HttpHeader **list,
                                    const char *name, const char *line, const char *value,
                                    const char *separator, HeaderMode mode) {
  std::string n, v;
  if (name) {
    n = name;
    v = value ? value : "";
  } else {
    if (!line) return nullptr;
    const char *colon = strchr(line, ':');
    if (!colon) return nullptr;
    n.assign(line, static_cast<size_t>(colon - line));
    v = colon + 1;
  }
  // tail points at the link and not at the entry. When the loop ends it is the null link to fill,
  // either the list head or the last next, so an empty list needs no case of its own.
  wscore::HttpHeader **tail = list;
  for (; *tail; tail = &(*tail)->next) {
    wscore::HttpHeader *h = *tail;
    // The same name only: "Accept" must not join "Accept-Language".
    if (mode != HEADER_JOIN || wscore::OSStricmp(h->Name, n.c_str()) != 0) continue;
    std::string joined = std::string(h->Value) + (separator ? separator : ", ") + v;
    wscore::ReplacePoolString(root, group, &h->Value, joined.c_str(), TAG, __LINE__);
    return h;
  }
  *tail = new_header(root, group, n, v);
  return *tail;
}

// Request headers are joined by name, so several calls for "Cookie" end up in one header line.
void VltWbsoClientAddHeader(HttpClient *client, const char *name, const char *value,
                            const char *separator) {
  wscore::WBSOServer *server = client->Server;
  wscore::HttpHeader *h =
      AddHeaderToList(&server->PoolRoot, &client->PoolGroup, &client->RequestHeaders, name, nullptr,
                      value, separator, HEADER_JOIN);
  if (h) trace_header("VltWbsoClientAddHeader", client, h);
}

// Response headers are always appended, so repeated ones such as "Set-Cookie" stay separate and in
// the order received.
void VltWbsoAddHeaderToTable(HttpClient *client, const char *line) {
  wscore::WBSOServer *server = client->Server;
  wscore::HttpHeader *h =
      AddHeaderToList(&server->PoolRoot, &client->PoolGroup, &client->ResponseHeaders, nullptr,
                      line, nullptr, nullptr, HEADER_APPEND);
  if (h) trace_header("VltWbsoAddHeaderToTable", client, h);
}

}  // namespace wssvc
