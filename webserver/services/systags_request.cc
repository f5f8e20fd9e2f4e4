// System tags of the request being rendered: its control block, its record, its cookies, user
// and redirect, and the tags that change its response.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "webserver/core/connection.h"
#include "webserver/core/http_parse.h"
#include "webserver/core/http_status.h"
#include "webserver/core/isapi.h"
#include "webserver/core/pool_string.h"
#include "webserver/core/server.h"
#include "webserver/services/cookie.h"
#include "webserver/services/systag_support.h"
#include "webserver/services/systags.h"
#include "webserver/services/usertoken.h"

namespace wssvc {

namespace {

constexpr const char *TAG = "server";

// Null stands for both a call without a request and a control block that IsapiECBValid turns down,
// so callers need a single test before they read a field.
wscore::IsapiECB *ecb_of(const TagCall &call) {
  wscore::WBSORequest *r = call.request();
  wscore::IsapiECB *ecb = r ? r->Http.Ecb : nullptr;
  return wscore::IsapiECBValid(ecb) ? ecb : nullptr;
}

// The cast is unchecked and relies on Http.UserToken pointing to a UserTokenRequest whenever it is
// set. A call without a request and a request without a token both give null.
UserTokenRequest *user_of(const TagCall &call) {
  wscore::WBSORequest *r = call.request();
  return r ? static_cast<UserTokenRequest *>(r->Http.UserToken) : nullptr;
}

// The describe text of a String or Function tag, or false when the tag is to write its value.
// A tag that writes one text of the request, escaped: its describe sentence, or the value.
template <typename Value>
uint32_t request_value(void *context, wscore::WBSOPrintFn print, time_t argument,
                       const char *sentence, Value value) {
  // The value callback runs only when there is a request, so the lambdas below may dereference it
  // without a test. Return 0 stands for a description and 1 for a value call, including one that
  // found no request and wrote nothing.
  TagCall call(context, print, argument);
  if (described(call, sentence)) return 0;
  if (const wscore::WBSORequest *r = call.request()) call.value(value(r));
  return 1;
}

// The whole name has to match, ignoring case: "CBAVAILABLE" selects cbAvailable, "cbAvail" selects
// nothing. Neither argument may be null, so the callers look at the parameter first.
bool named(const char *parameter, const char *key) {
  return strlen(parameter) == strlen(key) && strcasecmp(parameter, key) == 0;
}

// Pairs by position with the value list in ObjectIsapiECB. A name added, dropped or moved here
// needs the same change there, or later values end up under the wrong names.
const std::vector<const char *> ECB_FIELDS = {
    "cbSize",       "dwVersion",       "dwHttpStatusCode", "lpszLogData",
    "lpszMethod",   "lpszQueryString", "lpszPathInfo",     "lpszPathTranslated",
    "cbTotalBytes", "cbAvailable",     "lpszContentType"};

// Also pairs by position, with the values in ObjectHTTPRequest, where several sources are named
// differently: DataInBuffer takes Received, DataInSize takes ReceiveCapacity, CGIReference takes
// ScriptName, and Method and RequestType both take Http.Method.
const std::vector<const char *> REQUEST_FIELDS = {
    "Size",        "KeepAlive",     "Error",        "DataInBuffer", "DataInSize",
    "Method",      "MajorVersion",  "MinorVersion", "FullUri",      "CGIReference",
    "RequestType", "RequestLength", "RequestMode",  "Request",      "IfModifiedSince",
    "Cookie",      "Credentials"};

}  // namespace

uint32_t ObjectIsapiECB(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  // A description needs only the field names, so it is written before the request is looked at and
  // works without one.
  if (call.describe()) {
    describe_object(call, "IsapiECB", ECB_FIELDS);
    return 0;
  }
  const wscore::IsapiECB *e = ecb_of(call);
  if (!e) return 1;
  // lpszLogData is read as a fixed array: strnlen stops at its size, so a log text that fills it
  // without a terminating null is not read past the end.
  write_js_object(
      call, "IsapiECB", ECB_FIELDS,
      {js_number(e->cbSize), js_number(e->dwVersion), js_number(e->dwHttpStatusCode),
       js_string(std::string(e->lpszLogData, strnlen(e->lpszLogData, sizeof e->lpszLogData))),
       js_string(text_of(e->lpszMethod)), js_string(text_of(e->lpszQueryString)),
       js_string(with_slashes(e->lpszPathInfo)), js_string(with_slashes(e->lpszPathTranslated)),
       js_number(e->cbTotalBytes), js_number(e->cbAvailable),
       js_string(text_of(e->lpszContentType))});
  return 1;
}

uint32_t ObjectHTTPRequest(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (call.describe()) {
    describe_object(call, "IsapiExtension", REQUEST_FIELDS);
    return 0;
  }
  const wscore::WBSORequest *r = call.request();
  if (!r) return 1;
  const wscore::HttpRequestFields &h = r->Http;
  // The credentials of a Basic login never reach a page.
  write_js_object(
      call, "HTTPRequest", REQUEST_FIELDS,
      {js_number(r->Size), js_number(r->KeepAlive), js_number(h.LastError), js_number(r->Received),
       js_number(r->ReceiveCapacity), js_number(h.Method), js_number(h.MajorVersion),
       js_number(h.MinorVersion), js_string(text_of(r->Url)), js_string(text_of(h.ScriptName)),
       js_number(h.Method), js_number(h.ContentLength), js_number(h.TransferMode),
       js_string(text_of(h.RequestLine)), js_string(text_of(h.IfModifiedSince)),
       js_string(text_of(h.Cookie)), js_string("")});
  return 1;
}

uint32_t StringUserCookie(void *context, wscore::WBSOPrintFn print, time_t argument) {
  return request_value(context, print, argument, " Returns the cookie the browser sent.",
                       [](const wscore::WBSORequest *r) { return r->Http.Cookie; });
}

// Reads Http.SetCookie, the field StringResponseCookie writes whole, and not the Cookie header the
// browser sent. When it is unset nothing is written.
uint32_t StringSessionKey(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (described(call, " Returns the session cookie of the request.")) return 0;
  const wscore::WBSORequest *r = call.request();
  if (!r || !r->Http.SetCookie) return 1;
  // The session cookie itself, without its expiry and path.
  std::string cookie = r->Http.SetCookie;
  // Cuts at the first semicolon: "K=12; path=/" gives "K=12". With no semicolon find returns npos
  // and substr keeps the whole text.
  call.value(cookie.substr(0, cookie.find(';')).c_str());
  return 1;
}

uint32_t StringResponseCookie(void *context, wscore::WBSOPrintFn print, time_t argument) {
  return request_value(context, print, argument, " Returns the cookie sent with the response.",
                       [](const wscore::WBSORequest *r) { return r->Http.SetCookie; });
}

uint32_t StringQueryString(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (described(call, " Returns the query string of the request.")) return 0;
  if (const wscore::IsapiECB *e = ecb_of(call)) call.value(e->lpszQueryString);
  return 1;
}

uint32_t StringUserAccountName(void *context, wscore::WBSOPrintFn print, time_t argument) {
  return request_value(context, print, argument, " Returns the account name of the session.",
                       [](const wscore::WBSORequest *r) { return r->Http.SessionUser; });
}

uint32_t StringUserAccountGroup(void *context, wscore::WBSOPrintFn print, time_t argument) {
  return request_value(context, print, argument, " Returns the account group of the session.",
                       [](const wscore::WBSORequest *r) { return r->Http.SessionGroup; });
}

uint32_t StringRedirectUrl(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (described(call, " Returns the URL the login page goes to next.")) return 0;
  const wscore::WBSORequest *r = call.request();
  if (!r) return 1;
  // A RedirectUrl set on the request wins; otherwise the request's own URL is used, which leads
  // back to the page that was asked for.
  const char *url = r->Http.RedirectUrl ? r->Http.RedirectUrl : text_of(r->Url);
  while (*url == '/') url++;
  // Every leading slash has been skipped by now, so "//a/b" is written as "a/b" and "/" as an
  // empty text.
  call.value(url);
  return 1;
}

uint32_t StringRedirectQueryString(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (described(call, " Returns the query string the login page goes to next.")) return 0;
  wscore::WBSORequest *r = call.request();
  if (!r) return 1;
  // The escaped query is made on the first call and kept in the request, so later calls find the
  // stored text instead of escaping it again. It is allocated in the request's pool group, so
  // nothing here frees it.
  if (!r->Http.RedirectQuery) {
    const wscore::IsapiECB *e = ecb_of(call);
    const char *query = e ? text_of(e->lpszQueryString) : "";
    (void)wscore::AppendPoolStringEscaped(&r->Server->PoolRoot, &r->PoolGroup,
                                          &r->Http.RedirectQuery, query, TAG, __LINE__);
  }
  call.value(r->Http.RedirectQuery);
  return 1;
}

uint32_t StringIsapiECB(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  const char *p = call.parameter();
  if (call.describe() || !p) {
    describe_sentence(call,
                      "&lt;!.StringIsapiECB=[field]&gt;<br>Returns a field of the extension "
                      "control block.");
    // Both cases write the same help text, but only a true description returns 0; a tag used
    // without its field name returns 1.
    return call.describe() ? 0 : 1;
  }
  const wscore::IsapiECB *e = ecb_of(call);
  if (!e) return 1;
  // A name that matches no branch writes nothing and still returns 1. Fields without a branch,
  // such as cbSize, are reached through ObjectIsapiECB.
  if (named(p, "lpszMethod"))
    call.value(e->lpszMethod);
  else if (named(p, "lpszQueryString"))
    call.value(e->lpszQueryString);
  else if (named(p, "lpszPathInfo"))
    call.value(with_slashes(e->lpszPathInfo).c_str());
  else if (named(p, "lpszPathTranslated"))
    call.value(with_slashes(e->lpszPathTranslated).c_str());
  else if (named(p, "lpszContentType"))
    call.value(e->lpszContentType);
  else if (named(p, "cbTotalBytes"))
    call.print(call.form, "%d", static_cast<int>(e->cbTotalBytes));
  else if (named(p, "cbAvailable"))
    call.print(call.form, "%d", static_cast<int>(e->cbAvailable));
  else if (named(p, "lpbData")) {
    // The count is written even when there is no buffer, and the dump follows only if lpbData is
    // set. It covers cbAvailable, the bytes already at hand, since cbTotalBytes can be larger
    // while part of the body is still unread.
    call.print(call.form, "lpbData (%d cbAvailable bytes)\r\n", static_cast<int>(e->cbAvailable));
    // Offsets into the body, not process addresses: a page shows no memory layout.
    if (e->lpbData) write_dump_lines(call, e->lpbData, e->cbAvailable, 0, 8);
  }
  return 1;
}

uint32_t StringHttpRequest(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  const char *p = call.parameter();
  if (call.describe() || !p) {
    describe_sentence(call,
                      "&lt;!.StringHttpRequest=[field]&gt;<br>Returns a field of the HTTP "
                      "request: UserId, UserGroup, Url, StatusCode, StatusPhrase or Response.");
    return call.describe() ? 0 : 1;
  }
  const wscore::WBSORequest *r = call.request();
  if (!r) return 1;
  const UserTokenRequest *user = user_of(call);
  if (named(p, "UserId")) {
    // At least four hex digits: user 26 is written as "001A", and a request with no user token as
    // "0000".
    call.print(call.form, "%04X", user ? user->User.UserId : 0);
  } else if (named(p, "UserGroup")) {
    // Without a user token the group falls back to the AccessGroup of the request.
    call.value(user ? user->User.Group : text_of(r->Http.AccessGroup));
  } else if (named(p, "Url")) {
    call.value(r->Url);
  } else if (named(p, "StatusCode")) {
    call.print(call.form, "%3d", r->Http.Status);
  } else if (named(p, "StatusPhrase")) {
    char reason[wscore::STATUS_TEXT_MAX];
    // Emptied first so that the buffer holds a valid string even if GetHttpStatusText leaves it
    // untouched. The returned text may lie in it, so it is used before this block ends.
    reason[0] = '\0';
    call.value(wscore::GetHttpStatusText(r->Http.Status, reason));
  } else if (named(p, "Response")) {
    // The server's own message, markup and translation tags included; data in it was escaped
    // when the message was made.
    call.text(r->Http.ResponseText);
  }
  return 1;
}

uint32_t StringLocalAccess(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (described(call, " Returns whether the request has local access.")) return 0;
  const UserTokenRequest *user = user_of(call);
  // A missing user token counts as no local access, so the page gets "false" rather than an empty
  // text.
  call.text(user && IsLocalAccess(user, 0) ? "true" : "false");
  return 1;
}

uint32_t FunctionAddHeader(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (described(call,
                "&lt;!.FunctionAddHeader=[name: value]&gt;<br>Adds a header to the "
                "response."))
    return 0;
  const char *p = call.parameter();
  wscore::IsapiECB *e = ecb_of(call);
  // A parameter without a colon cannot be a "name: value" header and is dropped silently, as is
  // any header when there is no valid control block; the result is 1 either way.
  if (p && e && strchr(p, ':'))
    e->ServerSupportFunction(e->ConnID, wscore::HSE_REQ_ADD_HTTP_HEADER, const_cast<char *>(p),
                             nullptr, nullptr);
  return 1;
}

uint32_t FunctionContentType(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  const char *p = call.parameter();
  if (call.describe() || !p) {
    describe_sentence(call,
                      "&lt;!.FunctionContentType=[type]&gt;<br>Sets the content type of the "
                      "response.");
    return call.describe() ? 0 : 1;
  }
  // Without a valid control block the type is not passed on, and the tag still returns 1.
  if (wscore::IsapiECB *e = ecb_of(call))
    e->ServerSupportFunction(e->ConnID, wscore::HSE_REQ_SET_CONTENT_TYPE, const_cast<char *>(p),
                             nullptr, nullptr);
  return 1;
}

}  // namespace wssvc
