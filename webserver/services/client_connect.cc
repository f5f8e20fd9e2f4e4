// The life of a client record: allocation in a group of its own, the connection with its
// deadlines, the callback's progress reports and the release of everything.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "webserver/core/http_receive.h"
#include "webserver/core/ident.h"
#include "webserver/core/ospath.h"
#include "webserver/core/pool.h"
#include "webserver/core/pool_string.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_port.h"
#include "webserver/core/server_trace.h"
#include "webserver/core/socket.h"
#include "webserver/core/user_options.h"
#include "webserver/services/client.h"

namespace wssvc {

namespace {

constexpr const char *TAG = "client";

// A setting of 0 or less falls back to 30 seconds, that is 30000 ms.
int timeout_ms() {
  int32_t s = wscore::user_settings().ClientTimeoutSeconds;
  return (s > 0 ? s : 30) * 1000;
}

// Connects within the deadline; then every later receive and send has the same deadline.
int connect_socket(uint32_t address, uint16_t port, int *error) {
  // Non-blocking, so that connect returns at once with EINPROGRESS and poll can bound the wait; a
  // blocking connect would follow the system's own, possibly much longer, timeout.
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) {
    *error = errno;
    return -1;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = address;
  to.sin_port = htons(port);
  int ms = timeout_ms();
  int rc = connect(s, reinterpret_cast<const sockaddr *>(&to), sizeof to);
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p{s, POLLOUT, 0};
    int n;
    do {
      n = poll(&p, 1, ms);
    } while (n < 0 && errno == EINTR);
    // A ready socket only means that the attempt has ended, not that it succeeded. SO_ERROR tells
    // which, and a poll result of 0 is turned into ETIMEDOUT.
    int soerr = 0;
    socklen_t len = sizeof soerr;
    if (n == 0) {
      soerr = ETIMEDOUT;
    } else if (n < 0 || getsockopt(s, SOL_SOCKET, SO_ERROR, &soerr, &len) != 0) {
      soerr = errno;
    }
    rc = soerr ? -1 : 0;
    // Puts the outcome where an immediate connect failure also leaves it, so the branch below
    // serves both cases. That branch saves errno before close, which may change it.
    errno = soerr;
  }
  if (rc != 0) {
    *error = errno;
    close(s);
    return -1;
  }
  int flags = fcntl(s, F_GETFL);
  // Blocking mode is restored because the two socket timeouts set next bound blocking calls; a
  // non-blocking receive would return at once instead of waiting.
  if (flags >= 0) (void)fcntl(s, F_SETFL, flags & ~O_NONBLOCK);
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  (void)setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  (void)setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return s;
}

// A fresh "<cache>/<unique id>.tmp" that does not exist yet.
void choose_cache_file(HttpClient *client) {
  // Only the name is settled here; no file is created. A failing stat is taken to mean that the
  // name is free.
  wscore::WBSOServer *server = client->Server;
  const char *dir = server->CacheDirectory ? server->CacheDirectory : ".";
  char path[wscore::RESPONSE_FILE_MAX + 64];
  struct stat st {};
  for (int tries = 0; tries < 1000; tries++) {
    char id[16];
    wscore::CreateUniqueId(id);
    snprintf(path, sizeof path, "%s/%s.tmp", dir, id);
    wscore::OSBackslashToSlash(path);
    if (stat(path, &st) != 0) break;
  }
  wscore::ReplacePoolString(&server->PoolRoot, &client->PoolGroup, &client->CacheFileName, path,
                            TAG, __LINE__);
}

}  // namespace

// The record lives in the very group whose number it stores, so clearing that group releases the
// client and its texts together. The zeroed block leaves pointers null; descriptors need -1
// because 0 is a valid one that the release would close.
HttpClient *AllocateHttpClient(wscore::WBSOServer *server) {
  uint32_t group = wscore::POOL_NEW_GROUP;
  auto *client = static_cast<HttpClient *>(
      wscore::VltWbsoCallocMemory(&server->PoolRoot, &group, 1, sizeof(HttpClient), TAG, __LINE__));
  client->Size = sizeof(HttpClient);
  client->PoolGroup = group;
  client->Socket = client->SocketCopy = -1;
  client->CacheFile = -1;
  client->ContentLength = CLIENT_LENGTH_UNKNOWN;
  client->Server = server;
  {
    // The lock covers both the test and the copy, so code that changes the setting under the same
    // section cannot replace it in between. Afterwards the client uses its own copy.
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    if (server->ClientProxy)
      client->ClientProxy = wscore::DuplicatePoolString(&server->PoolRoot, &client->PoolGroup,
                                                        server->ClientProxy, TAG, __LINE__);
  }
  return client;
}

// Takes over a client passed in: when null comes back, that record is already released and must
// not be touched. A refused self-connection leaves *error at 0, while a failed connect stores the
// error number there.
HttpClient *VltWbsoClientConnect(wscore::WBSOServer *server, HttpClient *client, uint32_t address,
                                 uint16_t port, bool allow_self, int32_t *error) {
  uint16_t own_port = static_cast<uint16_t>(wscore::current_port(server));
  // Defaults are filled in before the self test, so address 0 with port 0 means this server and is
  // refused unless allow_self is set.
  if (address == 0) address = server->HostNetIp;
  if (port == 0) port = own_port;
  if (error) *error = 0;
  const auto *ip = reinterpret_cast<const uint8_t *>(&address);
  if (!allow_self && port == own_port && IsLocalTarget(server, address)) {
    SERVER_TRACE(wscore::DEBUG_CLIENT, "VltWbsoClientConnect: %d.%d.%d.%d:%u is this server\n",
                 ip[0], ip[1], ip[2], ip[3], port);
    if (client) VltWbsoClientFreeResources(client);
    return nullptr;
  }
  // Allocation waits until after the refusal, which therefore has nothing to release when no
  // client was given.
  if (!client) client = AllocateHttpClient(server);
  client->TargetIp = address;
  client->TargetPort = port;
  choose_cache_file(client);
  int e = 0;
  int s = connect_socket(address, port, &e);
  if (s < 0) {
    client->Error = e;
    // The error must leave through the parameter, since client->Error disappears with the record
    // below.
    if (error) *error = e;
    SERVER_TRACE(wscore::DEBUG_CLIENT,
                 "VltWbsoClientConnect[%d]: %d.%d.%d.%d:%u not connected error %08X %s", s, ip[0],
                 ip[1], ip[2], ip[3], port, static_cast<unsigned>(e), wscore::ctime_now().c_str());
    VltWbsoClientFreeResources(client);
    return nullptr;
  }
  client->Socket = client->SocketCopy = s;
  SERVER_TRACE(wscore::DEBUG_CLIENT, "VltWbsoClientConnect[%d]: connected %d.%d.%d.%d:%u %s", s,
               ip[0], ip[1], ip[2], ip[3], port, wscore::ctime_now().c_str());
  return client;
}

char *DuplicateClientText(HttpClient *client, const char *text) {
  return wscore::DuplicatePoolString(&client->Server->PoolRoot, &client->PoolGroup, text, TAG,
                                     __LINE__);
}

// The state is stored before the call so that the callback can read it with WBSOClientState.
int ReportClientState(HttpClient *client, int32_t state) {
  client->State = state;
  return client->Callback ? client->Callback(client) : 1;
}

void VltWbsoClientFreeResources(HttpClient *client) {
  if (!client) return;
  if (client->Socket >= 0)
    SERVER_TRACE(wscore::DEBUG_TIMING, "VltWbsoClientFreeResources[%d]: socket closed %s",
                 client->Socket, wscore::ctime_now().c_str());
  wscore::CloseHTTP(&client->Socket);
  if (client->CacheFile >= 0) close(client->CacheFile);
  // Server and group are copied out first because the record itself lies in the group being
  // cleared. Descriptors are closed before that, as their numbers are lost with the record.
  wscore::WBSOServer *server = client->Server;
  uint32_t group = client->PoolGroup;
  wscore::VltWbsoClearPool(server->PoolRoot, group, TAG, __LINE__);
}

int32_t WBSOClientState(const HttpClient *client) { return client->State; }
int32_t WBSOClientStatus(const HttpClient *client) { return client->Status; }
int32_t WBSOClientError(const HttpClient *client) { return client->Error; }
const char *WBSOClientHeader(const HttpClient *client) { return client->LastHeader; }
const char *WBSOClientCacheFileName(const HttpClient *client) { return client->CacheFileName; }
int32_t WBSOClientContentLength(const HttpClient *client) { return client->ContentLength; }
uint32_t WBSOClientCacheLength(const HttpClient *client) { return client->BodyReceived; }
void *WBSOClientGetUserObject(const HttpClient *client) { return client->UserObject; }
void WBSOClientDisableCookie(HttpClient *client) { client->Flags |= CLIENT_NO_COOKIE; }
// Drops only this client's pointer: the server's setting is unchanged, and the copied text stays
// in the group until release.
void WBSOClientDisableProxy(HttpClient *client) { client->ClientProxy = nullptr; }

const char *WBSOClientCacheBuffer(const HttpClient *client, uint32_t *length) {
  if (length) *length = client->LastCount;
  return client->CacheBuffer;
}

// Either output may be null. When 0 is returned, neither is written.
int WBSOClientWhichHeader(const HttpClient *client, const char **name, const char **value) {
  const wscore::HttpHeader *h = client->CurrentHeader;
  if (!h) return 0;
  if (name) *name = h->Name;
  if (value) *value = h->Value;
  return 1;
}

// Acts on whatever CurrentHeader points to. The new text goes into the client's group, so the
// caller keeps its own buffer and should fetch the value again instead of using an earlier
// pointer.
int WBSOClientUpdateHeader(HttpClient *client, const char *value) {
  if (!value || !client->CurrentHeader) return 0;
  wscore::WBSOServer *server = client->Server;
  wscore::ReplacePoolString(&server->PoolRoot, &client->PoolGroup, &client->CurrentHeader->Value,
                            value, TAG, __LINE__);
  return 1;
}

}  // namespace wssvc
