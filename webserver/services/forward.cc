// Forwarding a request to the server process that owns its extension, and streaming the reply.
#include "webserver/services/forward.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/fd.h"
#include "webserver/core/connection.h"
#include "webserver/core/http_parse.h"
#include "webserver/core/http_response.h"
#include "webserver/core/http_send.h"
#include "webserver/core/isapi.h"
#include "webserver/core/ospath.h"
#include "webserver/core/server.h"
#include "webserver/core/server_port.h"
#include "webserver/core/server_trace.h"
#include "webserver/services/access.h"
#include "webserver/services/acl.h"
#include "webserver/services/client.h"
#include "webserver/services/client_lists.h"
#include "webserver/services/extension.h"
#include "webserver/services/htmlescape.h"
#include "webserver/services/registry.h"
#include "webserver/services/token.h"
#include "webserver/services/usertoken.h"

namespace wssvc {

namespace {

// The prefix is compared without its NUL, so any header name that begins with it is stripped,
// whatever follows.
constexpr char WBEM_PREFIX[] = "Veltra-WBEM-";

// Headers that only this server may set on a forwarded request: the peer trusts them from a
// process of its host, so a browser's own copies never pass.
bool stripped_header(const char *name) {
  return wscore::OSStrnicmp(name, WBEM_PREFIX, sizeof WBEM_PREFIX - 1) == 0 ||
         wscore::OSStricmp(name, "File-Redirect") == 0 ||
         wscore::OSStricmp(name, "Veltra-HTTPServerVersion") == 0;
}

const char *skip_blanks(const char *p) {
  while (*p == ' ' || *p == '\t') p++;
  return p;
}

void append_header(HttpClient *client, const char *name, const char *value) {
  AddHeaderToList(&client->Server->PoolRoot, &client->PoolGroup, &client->RequestHeaders, name,
                  nullptr, value, nullptr, HEADER_APPEND);
}

// A zero result from VltWbsoSendHttp counts as success, which lets callers stop at the first
// failed write.
bool send_all(wscore::WBSORequest *request, const void *bytes, size_t count) {
  return wscore::VltWbsoSendHttp(&request->Socket, bytes, count, nullptr) == 0;
}

// The cache file's body to the browser, in pieces of the client's buffer size.
void copy_body(wscore::WBSORequest *request, HttpClient *client) {
  // Nothing is sent when no cache file was kept or no body byte arrived. The status line and
  // headers have already gone out by then, so a file that cannot be opened leaves the reply
  // without its body.
  if (!client->CacheFileName || client->BodyReceived == 0) return;
  rt::Fd fd(open(client->CacheFileName, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return;
  // BodyReceived, not the file's size, bounds the copy. A read that comes up short of it ends the
  // loop without an error.
  uint32_t left = client->BodyReceived;
  uint32_t size = client->CacheBufferSize ? client->CacheBufferSize : CLIENT_CACHE_BUFFER_SIZE;
  char piece[CLIENT_CACHE_BUFFER_SIZE];
  // The client's own size may be smaller than the stack buffer but must not exceed it, as read()
  // writes up to size bytes into piece.
  if (size > sizeof piece) size = sizeof piece;
  while (left > 0) {
    ssize_t n = read(fd.get(), piece, left < size ? left : size);
    if (n <= 0) break;
    if (wscore::DebugCategoryEnabled(wscore::DEBUG_CLIENT)) {
      char title[48];
      snprintf(title, sizeof title, "RedirectProcess[%d]", request->Socket);
      wscore::DebugHexDump(title, piece, static_cast<int>(n));
    }
    if (!send_all(request, piece, static_cast<size_t>(n))) break;
    left -= static_cast<uint32_t>(n);
  }
}

}  // namespace

int VltWbsoClientCheckRedirect(wscore::WBSOServer *server, const WBSOIsapiReference *extension,
                               uint32_t *address, uint16_t *port) {
  std::string host = extension->HostInetAddress;
  for (char &c : host)
    if (c == '.') c = '_';
  char url[96];
  snprintf(url, sizeof url, "/Proxy/%.40s/%.8s/", host.c_str(), extension->HostInetPort);
  SERVER_TRACE(wscore::DEBUG_CLIENT, "VltWbsoClientCheckRedirect[%d]: redirect? to %s\n",
               server->ListenSocket, url);
  uint8_t bytes[4];
  uint32_t p = 0;
  // An unparsable record, port 0 or a port above 65535 returns 0 with *address and *port
  // untouched. Callers then treat the extension as local.
  if (ParseProxyUrl(url, bytes, &p) == 0 || p == 0 || p > 0xFFFF) return 0;
  // The four bytes are copied in the order they were parsed, which gives network order on any
  // host.
  memcpy(address, bytes, sizeof *address);
  *port = static_cast<uint16_t>(p);
  // Both parts must match for the target to be this server. The same port on another host gives 1,
  // and so does another port on this host; only the current port on a local address gives 0.
  return *port != wscore::current_port(server) || !IsLocalTarget(server, *address) ? 1 : 0;
}

// VltWbsoSetupProxy installs this as the client's callback. States other than CLIENT_RESPONSE_DONE
// are passed over, so the reply is written only once it is complete and its body can be read from
// the cache file.
int RedirectProcess(HttpClient *client) {
  if (client->State != CLIENT_RESPONSE_DONE) return 1;
  auto *request = static_cast<wscore::WBSORequest *>(client->UserObject);
  if (!client->StatusLine) {
    SendNotResponding(request);  // the peer went away before it answered
    return 1;
  }
  SERVER_TRACE(wscore::DEBUG_ISAPI | wscore::DEBUG_CLIENT | wscore::DEBUG_BASIC,
               "RedirectProcess[%d]: '%s'\n", request->Socket, client->StatusLine);
  // The head is rebuilt from the parsed status line and header list, in list order, and sent in
  // one call. Blanks before a value are dropped because ": " already supplies one.
  std::string head = std::string(client->StatusLine) + "\r\n";
  for (const wscore::HttpHeader *h = client->ResponseHeaders; h; h = h->next)
    head += std::string(h->Name) + ": " + skip_blanks(h->Value) + "\r\n";
  head += "\r\n";
  // The body follows only when the head was sent.
  if (send_all(request, head.data(), head.size())) copy_body(request, client);
  // The reply is the request's answer: request processing adds none of its own.
  if (request->Http.Method == wscore::METHOD_OPTIONS) request->Http.OptionsAnswered = 1;
  return 1;
}

// The URL comes from the browser and goes into an HTML page, so it is escaped first; a null URL
// shows as an empty path. The <!=Name> pairs around the fixed texts have the form of translation
// tags, with the English text between them.
void SendNotResponding(wscore::WBSORequest *request) {
  std::string path = html_escape(std::string(request->Url ? request->Url : ""));
  std::string message = "<B>" + path +
                        "</B> <!=NotResponding>is not responding.<!/NotResponding> "
                        "<!=TryAgain>Try again later.<!/TryAgain>";
  request->Http.Status = 503;
  wscore::GetDefaultResponseForm(request, message.c_str());
  wscore::SendDefaultResponse(request);
}

// The order matters here. The request is started, the callback and its user object are set, the
// headers are appended, and only then is it sent, because RedirectProcess needs the request
// pointer when the reply arrives. The headers are allocated in the client's pool group.
void VltWbsoSetupProxy(wscore::WBSORequest *request, HttpClient *client,
                       const ForwardIdentity &who) {
  wscore::WBSOServer *server = request->Server;
  wscore::HttpRequestFields &h = request->Http;
  SERVER_TRACE(wscore::DEBUG_CLIENT, "VltWbsoSetupProxy[%d->%d]: redirect '%s'\n", request->Socket,
               client->Socket, h.RequestLine ? h.RequestLine : "");
  // The browser's request line as received stands for method, URL and protocol.
  StartHttpClient(client, nullptr, nullptr, h.RequestLine ? h.RequestLine : "");
  client->Callback = RedirectProcess;
  client->UserObject = request;
  // Only the authenticated user travels, proven with that user's own stored hash.
  const char *user = who.UserName ? who.UserName : ANONYMOUS_USER;
  std::string hash;
  // A user without a stored hash cannot be proven to the peer, so the name falls back to anonymous
  // together with the proof. Changing one without the other would send a name with no proof, or a
  // proof for the wrong name.
  if (!who.UserName || !StoredPasswordHash(server, user, &hash) || hash.empty()) {
    user = ANONYMOUS_USER;
    hash.clear();
  }
  const char *proof = hash.empty() ? nullptr : hash.c_str();
  bool cookie_sent = false;
  for (const wscore::HttpHeader *in = h.Headers; in; in = in->next) {
    if (!in->Name || !in->Value || stripped_header(in->Name)) continue;
    const char *value = skip_blanks(in->Value);
    if (wscore::OSStricmp(in->Name, "Cookie") == 0) {
      // Only the first Cookie header is forwarded, with its token renewed; later ones are dropped
      // so that no second, unprocessed cookie reaches the peer. A cookie given in who takes
      // precedence over the header's own value.
      if (cookie_sent) continue;
      cookie_sent = true;
      value = RetokenForwardedCookie(who.Cookie ? who.Cookie : value, proof, who.Sequence, 0,
                                     &server->PoolRoot, &client->PoolGroup);
    }
    append_header(client, in->Name, value);
  }
  // This covers a request whose header list held no usable Cookie although authentication supplied
  // one. Without it the peer would see the user name but no token.
  if (!cookie_sent && who.Cookie && *who.Cookie)
    append_header(client, "Cookie",
                  RetokenForwardedCookie(who.Cookie, proof, who.Sequence, 0, &server->PoolRoot,
                                         &client->PoolGroup));
  // The server's own values are added after the loop has removed the browser's headers of these
  // names, so the peer finds one of each.
  append_header(client, "Veltra-WBEM-UserName", user);
  append_header(client, "File-Redirect", "Allowed");
  char version[16];
  // Each number has a fixed width, and the remainders keep it from growing. Version 3, 10, 2 with
  // final 1 becomes "0030100021", ten characters and the NUL.
  snprintf(version, sizeof version, "%03u%03u%03u%01u", server->VersionMajor % 1000,
           server->VersionMinor % 1000, server->VersionRevision % 1000, server->VersionFinal % 10);
  append_header(client, "Veltra-HTTPServerVersion", version);
  bool post = h.Method == wscore::METHOD_POST || h.Method == wscore::METHOD_MPOST;
  // A body already saved to a temporary file is sent from there. Otherwise only the two POST
  // methods pass a body from memory; other methods send none.
  if (request->TempFileName)
    VltWbsoClientSendRequest(client, nullptr, 0, request->TempFileName);
  else
    VltWbsoClientSendRequest(client, post ? h.Body : nullptr, post ? h.BodyLength : 0, nullptr);
  // The client is finished with here, so VltWbsoProxy must not touch it after this function
  // returns.
  VltWbsoClientFreeResources(client);
}

// Connects, then leaves the exchange and the client's release to VltWbsoSetupProxy. FORWARD_DONE
// therefore means that the exchange was attempted, not that the peer answered well.
int VltWbsoProxy(wscore::WBSORequest *request, uint32_t address, uint16_t port,
                 const ForwardIdentity &who) {
  wscore::WBSOServer *server = request->Server;
  HttpClient *client = AllocateHttpClient(server);
  ReportClientState(client, CLIENT_ALLOCATED);
  // Never to this server itself: a request it forwarded would come back to it for good.
  bool self = port == wscore::current_port(server) && IsLocalTarget(server, address);
  client = VltWbsoClientConnect(server, client, address, port, false);
  if (!client) {
    // Without a connection, self decides the outcome. This server's own address returns
    // FORWARD_LOCAL with nothing sent, so the caller can still answer; any other target is
    // reported to the browser as not responding.
    if (self) {
      SERVER_TRACE(wscore::DEBUG_CLIENT, "VltWbsoGenericProxyServer[%d]: local connection\n",
                   request->Socket);
      return FORWARD_LOCAL;
    }
    SERVER_TRACE(wscore::DEBUG_CLIENT, "VltWbsoGenericProxyServer[%d]: connection offline\n",
                 request->Socket);
    SendNotResponding(request);
    return FORWARD_DONE;
  }
  ReportClientState(client, CLIENT_CONNECTED);
  SERVER_TRACE(wscore::DEBUG_CLIENT, "VltWbsoProxy[%d->%d]: '%s'\n", request->Socket,
               client->Socket, request->Http.RequestLine ? request->Http.RequestLine : "");
  VltWbsoSetupProxy(request, client, who);
  return FORWARD_DONE;
}

// A record that names this server and one that cannot be parsed both come back as 0 from the
// check, and both yield FORWARD_LOCAL.
int ForwardForeignExtension(wscore::WBSORequest *request, const WBSOIsapiReference *extension,
                            const ForwardIdentity &who) {
  uint32_t address = 0;
  uint16_t port = 0;
  if (!VltWbsoClientCheckRedirect(request->Server, extension, &address, &port))
    return FORWARD_LOCAL;
  return VltWbsoProxy(request, address, port, who);
}

}  // namespace wssvc

namespace wssvc {

uint32_t ForwardExtensionRequest(wscore::IsapiECB *ecb, WBSOIsapiReference *extension) {
  wscore::WBSORequest *request = ecb->ConnID;
  auto *token = static_cast<UserTokenRequest *>(request->Http.UserToken);
  // All fields start out null or zero, which stands for an anonymous request with no cookie of its
  // own.
  ForwardIdentity who{};
  // The session's name is used only when the token has a session and its user is not anonymous. In
  // other cases UserName stays null, although the sequence number is still carried.
  if (token && token->HasSession && !IsAnonymousUser(token)) who.UserName = token->SessionName;
  if (token) who.Sequence = token->User.Sequence;
  const char *cookie = wscore::LookupServerVariable(request, "HTTP_COOKIE");
  // An empty cookie is left null so that VltWbsoSetupProxy falls back to the request's own header.
  if (cookie && *cookie) who.Cookie = cookie;
  // After FORWARD_DONE the browser has had its reply, so a default response is sent only on the
  // local path.
  if (ForwardForeignExtension(request, extension, who) == FORWARD_LOCAL) {
    // A record of this very process: its file is served here.
    wscore::ProcessHttpFile(request);
    wscore::SendDefaultResponse(request);
  }
  return 1;
}

}  // namespace wssvc
