// Request processing: control block, authentication, the extension of the URL, the login rule
// and the path checks, the call, the answer and the clean-up.
#include "webserver/core/dispatch.h"

#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "webserver/core/connection.h"
#include "webserver/core/http_parse.h"
#include "webserver/core/http_receive.h"
#include "webserver/core/http_response.h"
#include "webserver/core/http_text.h"
#include "webserver/core/isapi_server.h"
#include "webserver/core/ospath.h"
#include "webserver/core/pool.h"
#include "webserver/core/pool_string.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"
#include "webserver/core/thread.h"
#include "webserver/core/user_options.h"
#include "webserver/services/entry.h"

namespace wscore {

namespace {

constexpr const char TAG[] = "dispatch.cc";
constexpr uint32_t OLDEST_COMPLETE_FORWARDER = 2109439;  // peers up to this lose big posts

std::atomic<ForeignExtensionFn> foreign_handler{nullptr};

using Extension = wssvc::WBSOIsapiReference;

bool takes_status_200(uint32_t m) {
  return m == METHOD_GET || m == METHOD_POST || m == METHOD_OPTIONS || m == METHOD_MGET ||
         m == METHOD_MPOST;
}

bool extended_method(uint32_t m) {
  return m == METHOD_OPTIONS || m == METHOD_MGET || m == METHOD_MPOST;
}

// Every byte but the unreserved ones and '/' as %XX, so that neither the query of the login
// page nor the header block can be split by what the client sent.
std::string percent_encode(const char *text) {
  static const char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
    unsigned char c = *p;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

// Authenticates the request from its session cookie; the record stays with the request.
void authenticate(WBSORequest *req) {
  HttpRequestFields &h = req->Http;
  auto *t = static_cast<wssvc::UserTokenRequest *>(VltWbsoCallocMemory(
      &req->Server->PoolRoot, &req->PoolGroup, 1, sizeof(wssvc::UserTokenRequest), TAG, __LINE__));
  t->Server = req->Server;
  t->Request = req;
  t->Number = req->Socket;
  t->ClientIp = req->ClientIp;
  t->Url = req->Url;
  t->Cookie = h.Cookie ? LookupServerVariable(req, "HTTP_COOKIE") : nullptr;
  t->AllHttp = LookupServerVariable(req, "ALL_HTTP");
  t->ClaimedUser = h.ForwardedUser[0] ? h.ForwardedUser : nullptr;
  t->AccountName = h.ForwardedAccount[0] ? h.ForwardedAccount : nullptr;
  t->WbemHeaders = strstr(t->AllHttp, "HTTP_VELTRA_WBEM_") != nullptr;
  h.UserToken = t;
  (void)wssvc::VltWbsoUpdateUserToken(t);
  uint32_t *root = &req->Server->PoolRoot;
  if (t->ResponseCookie[0])
    h.SetCookie = DuplicatePoolString(root, &req->PoolGroup, t->ResponseCookie, TAG, __LINE__);
  if (t->RequestCookie[0]) VltWbsoPutServerVariable(req, "HTTP_COOKIE", "", t->RequestCookie, 1);
  h.SessionUser = t->SessionName;
  h.SessionGroup = t->SessionGroup;
  h.AccessGroup = t->User.Group;
}

bool forwarded_token(const wssvc::UserTokenRequest *t) {
  wssvc::SessionCookie c{};
  return t->Cookie && wssvc::ParseSessionCookie(t->Cookie, &c) &&
         c.TokenType == wssvc::TOKEN_FORWARDED;
}

// The login rule: anonymous access off, an anonymous request, not a login URL, not local.
bool needs_login(WBSORequest *req) {
  auto *t = static_cast<wssvc::UserTokenRequest *>(req->Http.UserToken);
  WBSOServer *s = req->Server;
  bool off;
  std::string login_urls;
  {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    off = (s->Flags & OPT_ANONYMOUS_ACCESS_OFF) != 0;
    if (off && s->LoginUrls) login_urls = s->LoginUrls;  // a copy only when the rule applies
  }
  if (!off || !t) return false;
  if (!wssvc::IsAnonymousUser(t)) return false;
  if (wssvc::VltWbsoIsLoginUrl(req->Url ? req->Url : "", login_urls.c_str())) return false;
  return !wssvc::IsLocalAccess(t, forwarded_token(t) ? 1 : 0);
}

bool bad_post(WBSORequest *req) {
  const HttpRequestFields &h = req->Http;
  if (h.Method != METHOD_POST) return false;
  if (user_settings().ForceBadPostFailure.load()) return true;
  const IsapiECB *ecb = h.Ecb;
  return ecb->cbAvailable < ecb->cbTotalBytes && (h.PeerVersion & FILE_REDIRECT_BIT) &&
         (h.PeerVersion & ~FILE_REDIRECT_BIT) <= OLDEST_COMPLETE_FORWARDER;
}

void trace_call(WBSORequest *req, const Extension *ext) {
  if (!DebugLineWanted(DEBUG_BASIC)) return;
  auto *t = static_cast<const wssvc::UserTokenRequest *>(req->Http.UserToken);
  const uint8_t *a = reinterpret_cast<const uint8_t *>(&req->ClientIp);
  DebugPrint("ProcessHttpRequest[%d]: %d.%d.%d.%d USER%04X '%s' '%s' %s", req->Socket, a[0], a[1],
             a[2], a[3], t ? static_cast<unsigned>(t->User.UserId & 0xFFFF) : 0u, ext->Name,
             req->Http.Ecb->lpszPathInfo, ctime_now().c_str());
}

// Calls the extension (or, for another process's extension, the forwarding) with the block.
uint32_t call_extension(WBSORequest *req, Extension *ext) {
  IsapiECB *ecb = req->Http.Ecb;
  WaitForTransaction(req);
  VltWbsoUpdateRequestState(req, TAG, __LINE__);
  ForeignExtensionFn forward = foreign_handler.load();
  uint32_t result = ext->HttpExtensionProc
                        ? ext->HttpExtensionProc(ecb)
                        : forward(ecb, ext);  // chosen only with a handler (see serve)
  VltWbsoUpdateRequestState(req, TAG, __LINE__);
  SERVER_TRACE(DEBUG_EXTENSIONCALL, "ProcessHttpRequest[%d]: return %d\n", req->Socket,
               static_cast<int>(result));
  return result;
}

struct Outcome {
  bool called = false;    // the extension (or an error page in its place) took the request
  bool answered = false;  // the answer is sent already, or an extension sends it
  uint32_t result = 0;
};

// Step 4: the chosen extension serves the request, or is dropped.
Outcome serve(WBSORequest *req, Extension *ext) {
  HttpRequestFields &h = req->Http;
  IsapiECB *ecb = h.Ecb;
  Outcome out;
  h.ExtensionFlags = ext->Flags;
  GetRequestLanguage(req, 1, ext->Flags);
  (void)VltWbsoMapUrlToPath(req, ext, nullptr, nullptr);
  const char *translated = LookupServerVariable(req, "PATH_TRANSLATED");
  char path[ISAPI_PATH_SIZE + 1];
  snprintf(path, sizeof path, "%s", translated);
  ecb->lpszPathTranslated =
      DuplicatePoolString(&req->Server->PoolRoot, &req->PoolGroup, path, TAG, __LINE__);
  snprintf(h.ResponseFile, sizeof h.ResponseFile, "%s", path);
  bool reachable =
      ext->HttpExtensionProc || (IsForeignExtension(req, ext) && foreign_handler.load() != nullptr);
  if (!reachable) {
    h.Status = 404;
    h.ResponseLength = 0;
    return out;
  }
  bool raw = h.Method == METHOD_NONE && (ext->Flags & EXTENSION_RAW);
  if (h.Status != 200 && !raw) {
    h.ResponseLength = 0;
    return out;
  }
  h.Extension = ext;
  h.ExtensionName = ext->Name;
  out.called = true;
  if (needs_login(req)) {
    out.result = RESULT_LOGIN_REDIRECT;
    return out;
  }
  trace_call(req, ext);
  const char *url = req->Url ? req->Url : "";
  if (req->Result == RESULT_TOO_LONG) {
    out.result = static_cast<uint32_t>(wssvc::VltWbsoSendTooLong(req));
  } else if (strstr(url, "..")) {
    out.result = static_cast<uint32_t>(wssvc::VltWbsoSendForbidden(req));
  } else if (bad_post(req)) {
    out.result = static_cast<uint32_t>(wssvc::VltWbsoSendBadPostResponse(req));
  } else {
    out.result = call_extension(req, ext);
    out.answered = true;
  }
  return out;
}

// Answers result 1015: a 302 to the login page that brings the user back here afterwards.
void login_redirect(WBSORequest *req) {
  HttpRequestFields &h = req->Http;
  std::string target = "/vltlogin.htm?RedirectUrl=" + percent_encode(req->Url ? req->Url : "");
  if (h.Method == METHOD_GET || h.Method == METHOD_MGET) {
    std::string query = LookupServerVariable(req, "QUERY_STRING");
    const char *url = req->Url ? req->Url : "";
    if (FindSubString(url, "/vltopts.htm", 1) || FindSubString(url, "/vltdev.htm", 1)) {
      size_t at = query.find("Login=");
      if (at != std::string::npos) {
        std::string tail = query.substr(at);
        StripFirstListItem(tail.data());
        query = query.substr(0, at) + tail.c_str();
      }
    }
    target += "&RedirectQueryString=" + percent_encode(query.c_str());
  } else {
    SERVER_TRACE(DEBUG_BASIC | DEBUG_ISAPI, "ProcessHttpRequest[%d]: warning POST redirect '%s'\n",
                 req->Socket, req->Url ? req->Url : "");
  }
  SERVER_TRACE(DEBUG_BASIC | DEBUG_ISAPI, "ProcessHttpRequest[%d]: login redirect '%s'\n",
               req->Socket, target.c_str());
  (void)IsapiServerSupportFunction(req, HSE_REQ_SEND_URL_REDIRECT_RESP, target.data(), nullptr,
                                   nullptr);
}

// The next extension after *cursor (from the head when null) with flag.
Extension *next_with_flag(WBSOServer *s, Extension **cursor, uint32_t flag) {
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  Extension *e = *cursor ? (*cursor)->Next : s->Extensions;
  while (e && !(e->Flags & flag)) e = e->Next;
  *cursor = e;
  return e;
}

// Temporary files, template handles and the form section; then the connection unless the
// connection thread keeps it (an unrecognised method).
void clean_up(WBSORequest *req, bool close_connection) {
  DeleteRequestTempFiles(req);
  OSCriticalSection(CS_SERVER, TAG, __LINE__);
  OSCriticalSection(CS_TEMPLATE, TAG, __LINE__);
  wssvc::CloseRequestFileHandles(req);
  OSEndCriticalSection(CS_TEMPLATE, TAG, __LINE__);
  LeaveFormSection(req);
  OSEndCriticalSection(CS_SERVER, TAG, __LINE__);
  if (!close_connection) return;
  OSSleep(0);
  CloseHTTP(&req->Socket);
}

}  // namespace

void SetForeignExtensionHandler(ForeignExtensionFn handler) { foreign_handler.store(handler); }

int IsForeignExtension(WBSORequest *req, const Extension *ext) {
  if (!req || !ext) return 0;
  char own[sizeof ext->Redirect];
  SectionLock lock(CS_SERVER, TAG, __LINE__);  // the entry and the port change under it
  if (!ext->Redirect[0]) return 0;
  wssvc::own_redirect(req->Server, own, sizeof own);
  return strcmp(own, ext->Redirect) != 0 ? 1 : 0;
}

uint32_t ProcessHttpRequest(WBSORequest *req) {
  HttpRequestFields &h = req->Http;
  WBSOServer *s = req->Server;
  h.Status = takes_status_200(h.Method) ? 200 : 405;
  (void)BuildIsapiECB(req);
  Extension *automatic = wssvc::AutoRegisterIsapi(req);
  bool url_parsed;
  {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    url_parsed = req->Connection && (req->Connection->Flags & CONNECTION_URL_PARSED);
  }
  if (url_parsed) authenticate(req);

  const char *url = req->Url ? req->Url : "";
  bool options_star = false, options_answered = false, called = false, answered = false,
       redirected = false;
  uint32_t result = 0;
  Extension *cursor = nullptr;
  bool has_extensions;
  {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    has_extensions = s->Extensions != nullptr;
  }
  while (has_extensions) {
    Extension *ext = nullptr;
    if (automatic) {
      ext = automatic;
      automatic = nullptr;
    } else if (h.Method == METHOD_NONE) {
      ext = next_with_flag(s, &cursor, EXTENSION_RAW);
    } else if (h.Method == METHOD_OPTIONS && strcmp(url, "*") == 0) {
      if (!options_star) SERVER_TRACE(DEBUG_HTTP, "ProcessHttpRequest: OPTIONS * Request\n");
      options_star = true;
      ext = next_with_flag(s, &cursor, EXTENSION_OPTIONS_STAR);
      if (ext) {
        SectionLock lock(CS_SERVER, TAG, __LINE__);
        if (!ext->HttpExtensionProc) {
          SERVER_TRACE(DEBUG_HTTP, "ProcessHttpRequest:Load isapi reference\n");
          wssvc::LoadIsapiReference(s, ext, nullptr, 0);
        }
        options_answered = true;
      }
    } else {
      ext = wssvc::FindIsapiForUrl(s, url);
      if (ext && extended_method(h.Method) && !(ext->Flags & EXTENSION_EXTENDED_METHODS)) {
        SERVER_TRACE(DEBUG_HTTP, "ProcessHttpRequest: 510 - Not Extended\n");
        h.Status = 510;
        h.ResponseLength = 0;
        ext = nullptr;
      } else if (ext && h.Method == METHOD_OPTIONS) {
        options_answered = true;
      }
    }
    SERVER_TRACE(DEBUG_HTTP | DEBUG_ISAPI | DEBUG_HTTPSUMMARY,
                 "ProcessHttpRequest[%d]: extension '%s'\n", req->Socket,
                 ext ? ext->Name : "<none>");
    if (!ext) break;
    Outcome o = serve(req, ext);
    if (o.called) {
      result = o.result;
      req->Result = result;
      called = !options_star;  // OPTIONS * extensions are never the request's server
      answered = answered || o.answered;
    }
    if (o.called && result == RESULT_LOGIN_REDIRECT) {
      login_redirect(req);
      answered = redirected = true;
    }
    if (h.Method == METHOD_NONE) {
      if (!o.called || result != RESULT_DECLINED) {
        if (result == RESULT_KEEP_ALIVE) req->KeepAlive = 1;
        if (o.called) break;
      }
      continue;
    }
    if (options_star) continue;
    break;
  }

  if (!options_star && !called && h.Status == 200) {
    ProcessHttpFile(req);
    if (!h.ResponseFile[0]) h.Status = 404;  // no extension took the URL: nothing is there
  }
  if (!options_star && !answered && h.Method != METHOD_OPTIONS) result = SendDefaultResponse(req);
  if (h.Method == METHOD_OPTIONS) {
    if (!options_answered) {
      SERVER_TRACE(DEBUG_HTTP, "ProcessHttpRequest:OPTIONS Method-Not Extended Error\n");
      h.Status = 510;
      h.ResponseLength = 0;
    }
    if (!h.OptionsAnswered && !redirected) result = SendDefaultResponse(req);
  }
  // The connection of an unrecognised method stays open for the connection thread, which
  // keeps it only with the keep-alive flag; what the request holds goes in every case.
  clean_up(req, h.Method != METHOD_NONE);
  return result;
}

}  // namespace wscore
