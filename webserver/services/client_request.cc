// The exported requests of the client (GET with one retry after a login, POST and POST Ex) and
// the service login that a server process of this host asks for with a redirect to its login
// page.
#include <arpa/inet.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "webserver/core/ospath.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"
#include "webserver/services/acl.h"
#include "webserver/services/client.h"
#include "webserver/services/cookiejar.h"
#include "webserver/services/token.h"

namespace wssvc {

namespace {

constexpr char LOGIN_PAGE[] = "/vltlogin.htm";
constexpr char SERVICE_USER[] = "administrator";
constexpr char SERVICE_USER_LINE[] = "Veltra-WBEM-UserName: administrator\r\n";

// Declared early because LoginPageProgress passes it on as the callback of the next request.
int LoginResponseProgress(HttpClient *client);

// Callback of the request for the login page. Once that page has arrived with 200, it starts a
// second request from inside the callback, which runs to its end before this returns. Other states
// and other statuses just let the exchange go on.
int LoginPageProgress(HttpClient *client) {
  if (client->State != CLIENT_RESPONSE_DONE || client->Status != 200) return 1;
  wscore::WBSOServer *server = client->Server;
  // The login answer goes to the server process that asked for it.
  char url[400];
  const wscore::WBSOStartupConfig *cfg = server->StartupConfig;
  // The configured address is used if the server is bound to one, otherwise the loopback address.
  // The host is cut at 260 characters, so the text stays below 300 and fits the buffer.
  if ((cfg->Flags.get() & wscore::STARTUP_USE_ADDRESS) && cfg->Address[0])
    snprintf(url, sizeof url, "http://%.260s:%u/Proxy/LoginResponse", cfg->Address,
             client->TargetPort);
  else
    snprintf(url, sizeof url, "http://127.0.0.1:%u/Proxy/LoginResponse", client->TargetPort);
  WBSOClientGetUrl(server, url, LoginResponseProgress, client);
  return 1;
}

// Callback of the login answer. It swaps the Cookie value for a login cookie while the headers are
// being collected, adds the user name line before the empty line goes out, and traces the outcome
// at the end.
int LoginResponseProgress(HttpClient *client) {
  switch (client->State) {
    case CLIENT_SENDING_HEADER: {
      const char *name = nullptr, *value = nullptr;
      if (!WBSOClientWhichHeader(client, &name, &value) || wscore::OSStricmp(name, "cookie") != 0)
        break;
      std::string hash;
      // The hash is copied out under the session lock. If the user has no record,
      // ServiceLoginCookie gets null for it, and the header is changed only when that call
      // succeeds.
      bool known = StoredPasswordHash(client->Server, SERVICE_USER, &hash);
      std::string cookie;
      if (ServiceLoginCookie(value, known ? hash.c_str() : nullptr, &cookie))
        WBSOClientUpdateHeader(client, cookie.c_str());
      break;
    }
    case CLIENT_HEADERS_SENT:
      // This works only at CLIENT_HEADERS_SENT, when the empty line is still unsent; any later and
      // the bytes would count as body. The length leaves out the terminating NUL.
      WBSOClientSendBytes(client, SERVICE_USER_LINE, sizeof SERVICE_USER_LINE - 1, nullptr);
      break;
    case CLIENT_RESPONSE_DONE:
      if (client->Status == 200)
        SERVER_TRACE(wscore::DEBUG_CLIENT, "LoginResponseProgress: login accepted\n");
      else
        SERVER_TRACE(wscore::DEBUG_CLIENT, "LoginResponseProgress: login rejected\n");
      break;
    default:
      break;
  }
  return 1;
}

// ClientUrlRequest asks this so that a login page answered with another redirect does not start a
// login within the login.
bool login_callback(HttpClientCallback callback) {
  return callback == LoginPageProgress || callback == LoginResponseProgress;
}

// The URL up to its path.
std::string url_origin(const char *url) {
  // For host h, port 8080 and path "/a/b" the result ends behind 8080, ready for a Location that
  // begins with '/'.
  const char *host, *path;
  size_t host_length, path_length;
  if (!SplitHttpUrl(url, &host, &host_length, &path, &path_length)) return "";
  return std::string(url, static_cast<size_t>(path - url));
}

}  // namespace

bool StoredPasswordHash(wscore::WBSOServer *server, const char *name, std::string *hash) {
  // The lock is held for the whole walk, and the hash leaves as a copy, so the caller needs no
  // lock to use it. A record of size 0 ends the list.
  wscore::SectionLock lock(wscore::CS_SESSION, "client", __LINE__);
  for (const AclRecord *r = VltWbsoUserList(server); r && r->Size.get() != 0; r++) {
    if (strcmp(r->Name, name) != 0) continue;
    // strnlen keeps the read inside the field even when the hash fills it without a NUL.
    hash->assign(r->PasswordHash, strnlen(r->PasswordHash, sizeof r->PasswordHash));
    return true;
  }
  return false;
}

// One complete request from URL to freed client. It returns CLIENT_LOGIN_REDIRECT after a login
// attempt and 0 in every other case, including a bad URL or a failed connection, so callers learn
// the real outcome through the callback.
int ClientUrlRequest(wscore::WBSOServer *server, const char *method, const char *url,
                     const char *content_type, const char *body_file, const void *body,
                     uint32_t length, HttpClientCallback callback, void *user_object) {
  uint32_t address = 0;
  uint16_t port = 0;
  const char *path = nullptr;
  if (!ParseHttpUrl(url, server->WBEMPort, &address, &port, &path)) return 0;
  HttpClient *client = AllocateHttpClient(server);
  wscore::WBSOServer *s = server;
  client->FullUrl = DuplicateClientText(client, url);
  client->Callback = callback;
  client->UserObject = user_object;
  ReportClientState(client, CLIENT_ALLOCATED);
  // Kept before a proxy can replace address, because the login test below must judge the host in
  // the URL and not the proxy.
  const uint32_t target = address;
  const char *request_path = path;
  if (client->ClientProxy && !IsLocalTarget(s, address)) {
    uint32_t proxy_address;
    uint16_t proxy_port;
    const char *proxy_path;
    if (ParseHttpUrl(client->ClientProxy, s->WBEMPort, &proxy_address, &proxy_port, &proxy_path)) {
      address = proxy_address;
      port = proxy_port;
      // A proxy needs the full URL in the request line, where a direct server gets just the path.
      // Targets on this host skip the proxy, and an unusable proxy setting falls back to the
      // direct connection.
      request_path = url;
    }
  }
  // The exported requests may reach this server itself (the configuration run verifies its
  // own port this way); forwarding never does.
  client = VltWbsoClientConnect(s, client, address, port, true);
  if (!client) return 0;
  ReportClientState(client, CLIENT_CONNECTED);
  StartHttpClient(client, method, request_path, "HTTP/1.0");
  if (client->Flags & CLIENT_NO_COOKIE)
    VltWbsoClientAddHeader(client, "Veltra-WBEM-Flags", "NoCookie");
  else
    VltWbsoClientManageCookie(client, nullptr);
  if (content_type) VltWbsoClientAddHeader(client, "Content-Type", content_type);
  char count[16] = "";
  struct stat st {};
  // After this the bytes in body, if any, are sent instead.
  if (body_file && stat(body_file, &st) != 0) body_file = nullptr;  // a file that cannot be sent
  if (body_file)
    snprintf(count, sizeof count, "%lld", static_cast<long long>(st.st_size));
  else if (body && length)
    snprintf(count, sizeof count, "%u", length);
  // Without a body count stays empty and no Content-Length goes out. With a body, the length is
  // added before the send because VltWbsoClientSendRequest does not add it.
  if (count[0]) VltWbsoClientAddHeader(client, "Content-Length", count);
  VltWbsoClientSendRequest(client, body_file ? nullptr : body, length, body_file);
  int result = 0;
  // Only a server process of this host may have us log in as its administrator.
  if (client->Status == 302 && client->Location &&
      wscore::OSStrnicmp(client->Location, LOGIN_PAGE, sizeof LOGIN_PAGE - 1) == 0 &&
      IsLocalTarget(s, target) && !login_callback(callback)) {
    result = CLIENT_LOGIN_REDIRECT;
    // The Location begins with '/', as the prefix test ensured, so it is put behind the origin of
    // the first URL. The login runs while this client still exists, since it is handed over as the
    // user object.
    std::string login = url_origin(url) + client->Location;
    WBSOClientGetUrl(s, login.c_str(), LoginPageProgress, client);
  }
  VltWbsoClientFreeResources(client);
  return result;
}

int WBSOClientGetUrl(wscore::WBSOServer *server, const char *url, HttpClientCallback callback,
                     void *user_object) {
  int result =
      ClientUrlRequest(server, "GET", url, nullptr, nullptr, nullptr, 0, callback, user_object);
  // The second try goes out whether or not the login was accepted, and its result is returned as
  // it is, so there is at most one retry. The callback sees both exchanges.
  if (result == CLIENT_LOGIN_REDIRECT)
    result =
        ClientUrlRequest(server, "GET", url, nullptr, nullptr, nullptr, 0, callback, user_object);
  return result;
}

int WBSOClientPostUrl(wscore::WBSOServer *server, const char *url, const char *content_type,
                      const char *body_file, HttpClientCallback callback, void *user_object) {
  return ClientUrlRequest(server, "POST", url, content_type, body_file, nullptr, 0, callback,
                          user_object);
}

int WBSOClientPostUrlEx(wscore::WBSOServer *server, const char *url, const char *content_type,
                        const char *body_file, const void *body, uint32_t length,
                        HttpClientCallback callback, void *user_object) {
  return ClientUrlRequest(server, "POST", url, content_type, body_file, body, length, callback,
                          user_object);
}

}  // namespace wssvc
