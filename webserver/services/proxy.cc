// The built-in extension at "/": its dispatch table.
#include "webserver/services/proxy.h"

#include <arpa/inet.h>
#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "webserver/core/connection.h"
#include "webserver/core/debug.h"
#include "webserver/core/http_response.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/services/access.h"
#include "webserver/services/formdata.h"
#include "webserver/services/htmlescape.h"
#include "webserver/services/proxy_pages.h"
#include "webserver/services/registry.h"
#include "webserver/services/systag_support.h"
#include "webserver/services/usertoken.h"
#include "webserver/services/working_set.h"

namespace wssvc {

namespace {

constexpr const char *TAG = "server";
// The one result after which the entry function sends p.page; the PROXY_ codes go back to its
// caller without that step.
constexpr uint32_t HANDLED = 1;

// Raised by dispatch and read by proxy_registration_count, neither of which takes a lock, hence
// atomic.
std::atomic<uint32_t> registrations{0};

// Neither pointer may be null, because strlen reads both; callers test optional fields first.
bool same(const char *a, const char *b) { return strlen(a) == strlen(b) && strcasecmp(a, b) == 0; }
// Ignores case and whatever follows the prefix, so "type=SUMMARY" followed by further items still
// matches "Type=summary".
bool begins(const std::string &data, const char *prefix) {
  return strncasecmp(data.c_str(), prefix, strlen(prefix)) == 0;
}

// The decoded query of a GET or body of a POST, and its items.
struct ProxyRequest {
  wscore::IsapiECB *ecb;
  wscore::WBSORequest *request;
  wscore::WBSOServer *server;
  // Null when the request carries no token; login_response and dispatch test it before use.
  UserTokenRequest *user;
  FormData form;
  std::string data;  // decoded once; item tests compare its beginning
  bool local;        // from 127.0.0.1 or one of the host's own addresses
  int socket;
  std::string page;  // sent as a form after the table when the result is 1
};

// The status travels separately: a handler that wants another one sets dwHttpStatusCode before
// this call, since SendProxyMessage reads it while sending.
void default_page(ProxyRequest &p) { SendResponseMessage(p.ecb, nullptr, ""); }

// The answer lies in the status: 400 when the claimed and session users are missing, differ or are
// the anonymous user, 406 while the session group still holds the progress text, 200 otherwise.
void login_response(ProxyRequest &p) {
  const char *claimed = p.user ? p.user->ClaimedUser : nullptr;
  const char *name = p.request->Http.SessionUser;
  if (!claimed || !name || !same(claimed, name) || strcasecmp(name, ANONYMOUS) == 0)
    p.ecb->dwHttpStatusCode = 400;
  else if (p.request->Http.SessionGroup &&
           same(p.request->Http.SessionGroup, "login in progress..."))
    p.ecb->dwHttpStatusCode = 406;
  else
    p.ecb->dwHttpStatusCode = 200;
  SendResponseMessage(p.ecb, nullptr,
                      "<P><B><!=LoginToServer>Login to HTTP Server<!/LoginToServer></B>");
}

uint32_t reconnect(ProxyRequest &p) {
  uint32_t result = PROXY_RECONNECT;
  if (begins(p.data, "Flag=Reselect")) {
    // Port holds the move flag beside the port number, so the bit is added under the server
    // section to keep a concurrent change from being lost.
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    p.server->Port |= wscore::PORT_MOVE;
  } else if (begins(p.data, "Version=")) {
    // Zeros stand in for numbers sscanf does not find, so a short version compares as if padded
    // with .0.
    unsigned v[4] = {0, 0, 0, 0};
    (void)sscanf(p.data.c_str() + 8, "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]);
    const uint32_t own[4] = {p.server->VersionMajor, p.server->VersionMinor,
                             p.server->VersionRevision, p.server->VersionFinal};
    int order = 0;
    // Stops at the first differing number, which makes the major version outweigh the ones after
    // it.
    for (int i = 0; i < 4 && order == 0; i++) order = v[i] < own[i] ? -1 : v[i] > own[i] ? 1 : 0;
    if (order <= 0) {
      p.ecb->dwHttpStatusCode = 400;
      result = HANDLED;
    }
  }
  default_page(p);
  return result;
}

// Without full rights nothing is sent here and PROXY_LOGIN goes back. Otherwise the message is
// sent first and the shutdown code returned afterwards, as the server is not stopped in this
// function.
uint32_t shutdown(ProxyRequest &p, uint32_t result, const char *message) {
  if (!has_full_rights(p.request, "Shutdown")) return PROXY_LOGIN;
  SendResponseMessage(p.ecb, nullptr, message);
  return result;
}

void verify(ProxyRequest &p) {
  // The name the process was started with, which other processes know it by.
  const wscore::WBSOStartupConfig *cfg = p.server->StartupConfig;
  std::string own = cfg ? std::string(cfg->Name, strnlen(cfg->Name, sizeof cfg->Name)) : "";
  bool named = begins(p.data, "Name=");
  std::string given = named ? p.data.substr(5) : "";
  // The name must match in case as well, unlike the "Name=" prefix. Testing named keeps a request
  // without a name from matching an empty own name.
  bool equal = named && given == own;
  p.ecb->dwHttpStatusCode = equal ? 200 : 404;
  if (wscore::DebugCategoryEnabled(wscore::DEBUG_CONFIGURATION))
    wscore::DebugPrint("VltWbsoGenericProxyServer[%d]: %s %c= %s\n", p.socket, given.c_str(),
                       equal ? '=' : '!', own.c_str());
  default_page(p);
}

void register_wbsa(ProxyRequest &p, const char *which) {
  wscore::DebugPrint("VltWbsoGenericProxyServer[%d]: %s '%08X'\n", p.socket, which,
                     ntohl(p.request->ClientIp));
  (void)SetObjectWorkingSet(p.request, p.form, nullptr);
  default_page(p);
}

uint32_t upload(ProxyRequest &p) {
  if (!has_full_rights(p.request, "Upload")) return PROXY_LOGIN;
  const wscore::WBSOStartupConfig *cfg = p.server->StartupConfig;
  std::string target =
      cfg ? std::string(cfg->ConfigBase, strnlen(cfg->ConfigBase, sizeof cfg->ConfigBase)) : "";
  target += "/homepage/";
  // Keeps a pointer into target, which must therefore stay alive and unchanged until the parse
  // call returns.
  wscore::IsapiUpload record{0, "HomePageFile", target.c_str(), 0};
  char saved[wscore::ISAPI_PATH_SIZE] = "";
  uint32_t size = sizeof saved;
  p.ecb->ServerSupportFunction(p.ecb->ConnID, wscore::HSE_REQ_PARSE_MULTIFORM, &record, &size,
                               saved);
  // saved starts out empty, so success needs both a zero status and a path filled in by the call.
  if (record.Status == 0 && saved[0]) {
    // The saved path can contain text chosen by the client, so it is escaped before it enters the
    // page.
    std::string message = "<P><B><!=UploadedOk>Uploaded file as<!/UploadedOk> " +
                          html_escape(saved, strlen(saved)) + "</B>";
    SendResponseMessage(p.ecb, nullptr, message.c_str());
  } else {
    SendResponseMessage(p.ecb, nullptr,
                        "<P><B><!=UploadFail>Upload file unsuccessful<!/UploadFail></B>");
  }
  return HANDLED;
}

void debug_page(ProxyRequest &p) {
  wscore::DebugPrint("VltWbsoGenericProxyServer[%d]: Debug\n", p.socket);
  std::string text = "<HTML><HEAD><TITLE>Debug</TITLE></HEAD><BODY>\r\n";
  // Only the upload form depends on the rights; the rest of the page goes to everyone. Its field
  // name must stay the one upload passes in its record.
  if (has_full_rights(p.request, "Debug"))
    text +=
        "<FORM METHOD=POST ACTION=\"/Proxy/Upload\" ENCTYPE=\"multipart/form-data\">\r\n"
        "<LABEL>File <INPUT TYPE=FILE NAME=HomePageFile></LABEL>\r\n"
        "<INPUT TYPE=SUBMIT VALUE=Upload></FORM>\r\n";
  text +=
      "<!.DebugHoldRequests>\r\n<!.DebugSearchPaths>\r\n<TABLE "
      "BORDER=1>\r\n<!.TableDisplayTags>\r\n"
      "</TABLE></BODY></HTML>\r\n";
  SendProxyMessage(p.ecb, nullptr, text);
}

// A handler either sends its own answer and leaves p.page empty, or names a page there for the
// entry function to send. Doing both would answer twice. The first matching branch wins, so order
// matters.
uint32_t dispatch(ProxyRequest &p, const char *path) {
  const std::string base = RequestUrlBase(p.request);
  static const char *const PAGES[] = {"/vltlogin.htm", "/vltopts.htm", "/vltdev.htm"};
  for (const char *page : PAGES) {
    if (!same(path, page)) continue;
    // The form is applied before the page is named, and the page goes out only if this result is
    // 1.
    int result = SetObjectWorkingSet(p.request, p.form, nullptr);
    p.page = base + page;
    return static_cast<uint32_t>(result);
  }
  if (same(path, "/vltlogout.htm")) {
    // The session user is reset before the default page is sent, so that page is already served
    // after the logout.
    if (p.user) ResetSessionUser(p.user);
    p.page = base + "/default.htm";
    return HANDLED;
  }
  // The comma form runs the handler and then returns HANDLED.
  if (same(path, "/Proxy/LoginResponse")) return login_response(p), HANDLED;
  // Control URLs that change the server or read its tags act only for this host itself; for
  // anyone else they are the default page.
  bool local_only = same(path, "/Proxy/Reconnect") || same(path, "/Proxy/Registration") ||
                    strncasecmp(path, "/Proxy/LookupTag", 16) == 0 ||
                    strncasecmp(path, "/Proxy/TranslateTag", 19) == 0;
  // Stands before the branches it covers, which do not test the origin again; a new host-only URL
  // has to be added to local_only.
  if (local_only && !p.local) return default_page(p), HANDLED;
  if (same(path, "/Proxy/Reconnect")) return reconnect(p);
  if (same(path, "/Proxy/ShutdownHttp"))
    return shutdown(p, PROXY_SHUTDOWN_SERVER,
                    "<P><B><!=ShutdownServer>Shutdown HTTP Server<!/ShutdownServer></B>");
  if (same(path, "/Proxy/ShutdownProxy"))
    return shutdown(p, PROXY_SHUTDOWN_PROXY,
                    "<P><B><!=ShutdownProxy>Shutdown HTTP Proxy<!/ShutdownProxy></B>");
  if (same(path, "/Proxy/Registration")) {
    registrations++;
    p.ecb->ServerSupportFunction(p.ecb->ConnID, wscore::HSE_REQ_ISAPI_REGISTRATION, nullptr,
                                 nullptr, nullptr);
    return default_page(p), HANDLED;
  }
  if (same(path, "/ActiveDiscovery")) {
    if (wscore::DebugCategoryEnabled(wscore::DEBUG_BASIC))
      wscore::DebugPrint("VltWbsoGenericProxyServer[%d]: %s\n", p.socket, p.data.c_str());
    return default_page(p), HANDLED;
  }
  if (same(path, "/Proxy/Version")) return default_page(p), HANDLED;
  if (same(path, "/Proxy/Verify")) return verify(p), HANDLED;
  if (same(path, "/Proxy/RegisterWBSA")) return register_wbsa(p, "RegisterWBSA"), HANDLED;
  if (same(path, "/Proxy/UnRegisterWBSA")) return register_wbsa(p, "UnRegisterWBSA"), HANDLED;
  if (same(path, "/Proxy/ZQStatusReport")) return SendStatusReport(p.ecb, true), HANDLED;
  if (same(path, "/Proxy/StatusReport")) {
    if (begins(p.data, "Type=summary"))
      SendStatusReport(p.ecb, false);
    else if (begins(p.data, "Type=detail"))
      SendStatusReport(p.ecb, true);
    else
      default_page(p);
    return HANDLED;
  }
  // The prefix is 19 characters long, so what follows it, such as "/x", is handed on as the
  // argument.
  if (strncasecmp(path, "/Proxy/TranslateTag", 19) == 0)
    return RemoteTranslation(p.ecb, path + 19), HANDLED;
  if (strncasecmp(path, "/Proxy/LookupTag", 16) == 0) return RemoteTag(p.ecb, path + 16), HANDLED;
  if (same(path, "/Proxy/Upload")) return upload(p);
  if (same(path, "/Proxy/Debug")) return debug_page(p), HANDLED;
  if (same(path, "/Proxy/Purge")) return PurgeCaches(p.ecb, p.data);
  // An absolute URL is left to the caller: nothing has been sent and no page is set.
  if (strncasecmp(path, "http://", 7) == 0) return PROXY_NOT_HANDLED;
  // An ordinary page of this process.
  p.page = p.ecb->lpszPathTranslated ? p.ecb->lpszPathTranslated : "";
  return HANDLED;
}

}  // namespace

uint32_t proxy_registration_count() { return registrations.load(); }

// A status of 0 or 200 leaves the one already in the request untouched; any other replaces it
// before the text is sent. The size excludes the terminator.
void SendProxyMessage(wscore::IsapiECB *ecb, const WBSOHtmlTag *tags, const std::string &text) {
  wscore::WBSORequest *r = ecb->ConnID;
  if (ecb->dwHttpStatusCode != 0 && ecb->dwHttpStatusCode != 200)
    r->Http.Status = static_cast<int32_t>(ecb->dwHttpStatusCode);
  uint32_t size = static_cast<uint32_t>(text.size());
  ecb->ServerSupportFunction(ecb->ConnID, wscore::HSE_REQ_SEND_BUFFER_FORM,
                             const_cast<WBSOHtmlTag *>(tags), &size,
                             const_cast<char *>(text.c_str()));
}

void SendResponseMessage(wscore::IsapiECB *ecb, const WBSOHtmlTag *tags, const char *message) {
  const char *page = wscore::GetDefaultResponseForm(ecb->ConnID, message ? message : "");
  // A missing response form still produces a send, with an empty text.
  SendProxyMessage(ecb, tags, page ? page : "");
}

extern "C" uint32_t VltWbsoGenericProxyServer(wscore::IsapiECB *ecb) {
  // Each record is checked before a pointer is taken from it: the control block before ConnID, the
  // request before Server. A failed check returns HANDLED with nothing sent.
  if (!wscore::IsapiECBValid(ecb) || !wscore::RequestRecordValid(ecb->ConnID)) return HANDLED;
  wscore::WBSORequest *r = ecb->ConnID;
  if (!wscore::ServerRecordValid(r->Server)) return HANDLED;
  // The values are positional and must follow the order of the fields; form, data, local and page
  // start empty or false.
  ProxyRequest p{ecb, r,  r->Server, static_cast<UserTokenRequest *>(r->Http.UserToken),
                 {},  {}, false,     r->Socket,
                 {}};
  std::string raw = request_method_data(r);
  p.form = parse_form_data(raw.data(), raw.size());
  // Built from the parsed form, so it has to come after parse_form_data, and before dispatch,
  // whose handlers compare its beginning.
  p.data = ParseMethodData(p.form, "+");
  p.local = IsOwnAddress(p.server, r->ClientIp) != 0;
  // A null path becomes empty, matches no URL in dispatch and ends as an ordinary page.
  const char *path = ecb->lpszPathInfo ? ecb->lpszPathInfo : "";
  uint32_t result = dispatch(p, path);
  if (result == HANDLED && !p.page.empty()) {
    uint32_t size = static_cast<uint32_t>(p.page.size());
    ecb->ServerSupportFunction(ecb->ConnID, wscore::HSE_REQ_SEND_GENERIC_FORM, nullptr, &size,
                               const_cast<char *>(p.page.c_str()));
  }
  return result;
}

extern "C" int GenericProxyGetExtensionVersion(WBSOExtensionVersion *version) {
  if (!version) return 0;
  version->Version = 0x83070000;
  snprintf(version->Description, sizeof version->Description, "Veltra HTTP Server %d.%d.%d%s", 3, 7,
           0, "");
  return 1;
}

// Does no work: the argument is unused, and the registration count keeps its value.
extern "C" int GenericProxyTerminateExtension(uint32_t) { return 1; }

}  // namespace wssvc
