// Parsing of the request line and the header lines (RFC 1945 sections 5 and 4.2).
#include "webserver/core/http_parse.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "webserver/core/connection.h"
#include "webserver/core/http_limits.h"
#include "webserver/core/http_text.h"
#include "webserver/core/ospath.h"
#include "webserver/core/pool.h"
#include "webserver/core/pool_string.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"

namespace wscore {

// Turns the lines of a request head into fields of the request record and rows of its
// server-variable table. CopyServerVariables must run first, because a put without a table is
// ignored; the request line comes before the headers, since the method decides how a length or
// content type is treated. The parsers return nothing: a head that must not be served is marked in
// Refusal, which the caller tests after each line. Variables are found by name prefix and the
// first hit wins, so the order of this table matters. Values live in the request's pool group.
const char *const SERVER_VARIABLE_NAMES[] = {
    "ALL_HTTP",     "AUTH_TYPE",          "CONTENT_LENGTH", "CONTENT_TYPE",    "GATEWAY_INTERFACE",
    "HTTP_ACCEPT",  "HTTP_AUTHORIZATION", "LOGON_USER",     "PATH_INFO",       "PATH_TRANSLATED",
    "QUERY_STRING", "REMOTE_ADDR",        "REMOTE_HOST",    "REMOTE_USER",     "REQUEST_METHOD",
    "SCRIPT_NAME",  "SERVER_NAME",        "SERVER_PORT",    "SERVER_PROTOCOL", "SERVER_SOFTWARE",
    "URL",          "USER_AGENT",         "HTTP_COOKIE",    "HTTP_REFERER",    nullptr,
};

namespace {

constexpr const char *TAG = "http";

// The order must match KNOWN_HEADERS, since the index of the matching text is used as the case
// label. H_COUNT doubles as "no known header".
enum KnownHeader {
  H_CONTENT_LENGTH,
  H_COOKIE,
  H_AUTHORIZATION,
  H_CONTENT_TYPE,
  H_IF_MODIFIED_SINCE,
  H_CONNECTION,
  H_USER_NAME,
  H_ACCOUNT_NAME,
  H_FLAGS,
  H_SERVER_VERSION,
  H_USER_AGENT,
  H_FILE_REDIRECT,
  H_COUNT
};

// Matched as case-insensitive prefixes of the line, in this order.
constexpr const char *KNOWN_HEADERS[H_COUNT] = {
    "Content-length:",       "Cookie:",
    "Authorization: Basic",  "Content-type:",
    "If-Modified-Since:",    "Connection:",
    "Veltra-WBEM-UserName:", "Veltra-WBEM-AccountName:",
    "Veltra-WBEM-Flags:",    "Veltra-HTTPServerVersion:",
    "User-Agent:",           "File-Redirect:",
};

char *pooled(WBSORequest *req, const char *text) {
  return DuplicatePoolString(&req->Server->PoolRoot, &req->PoolGroup, text, TAG, __LINE__);
}

bool is_post(uint32_t method) { return method == METHOD_POST || method == METHOD_MPOST; }

enum class Decimal { OK, BAD, HUGE };

// A decimal number made only of digits, with blanks around; HUGE past limit.
Decimal parse_decimal(const char *text, long long limit, long long *out) {
  const char *p = SkipWhiteSpace(text);
  if (!std::isdigit(static_cast<unsigned char>(*p))) return Decimal::BAD;
  long long v = 0;
  bool huge = false;
  for (; std::isdigit(static_cast<unsigned char>(*p)); p++) {
    if (!huge) v = v * 10 + (*p - '0');
    // Once past the limit the value stops growing, so a long run of digits cannot overflow it,
    // while the loop still consumes the digits to let the check below find trailing text. With
    // limit 2147483647, "2147483648" gives HUGE, but "2147483648x" gives BAD.
    if (v > limit) huge = true;
  }
  if (*SkipWhiteSpace(p) != '\0') return Decimal::BAD;
  *out = v;
  return huge ? Decimal::HUGE : Decimal::OK;
}

// "HTTP/<major>.<minor>" at text; the numbers stay 0 when the text is not of that form.
void parse_version(const char *text, WBSORequest *req) {
  if (strncmp(text, "HTTP/", 5) != 0) return;
  char *end = nullptr;
  errno = 0;
  unsigned long major = strtoul(text + 5, &end, 10);
  // The digit test after the dot refuses "HTTP/1.", which strtoul would otherwise read as minor 0.
  // Both numbers are stored together or not at all.
  if (errno || end == text + 5 || *end != '.' || !std::isdigit(static_cast<unsigned char>(end[1])))
    return;
  unsigned long minor = strtoul(end + 1, nullptr, 10);
  if (errno || major > 0xFFFF || minor > 0xFFFF) return;
  req->Http.MajorVersion = static_cast<uint32_t>(major);
  req->Http.MinorVersion = static_cast<uint32_t>(minor);
}

// "/script/x.dll/rest": the prefix goes, "/x.dll" becomes the script name and "/rest" the URL.
// Only a whole path segment "/script" counts, so "/scripts/a.htm" stays as it is.
void split_script(WBSORequest *req, char **url) {
  char *u = *url;
  if (OSStrnicmp(u, "/script/", 8) != 0 || strlen(u) < 8) return;
  // Skips seven of the eight matched characters, so the URL keeps its leading slash. The prefix is
  // gone even when no script name is found below.
  u += 7;
  *url = u;
  // Only the first dot is tried: "/a.b.dll" yields no script name and stays whole as the URL.
  char *dot = strchr(u, '.');
  if (!dot) return;
  static constexpr const char *SCRIPTS[] = {".dll", ".exe", ".bat", ".cgi"};
  for (const char *ext : SCRIPTS) {
    if (OSStrnicmp(dot, ext, 4) != 0 || strlen(dot) < 4) continue;
    std::string script(u, static_cast<size_t>(dot + 4 - u));
    req->Http.ScriptName = pooled(req, script.c_str());
    *url = dot + 4;
    return;
  }
}

void record_url(WBSORequest *req, const char *url) {
  WBSOServer *server = req->Server;
  // The connection record is changed under the server section, text and flag together. The text
  // belongs to the server's pool group, not to the request's, unlike the other strings made here.
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  if (ConnectionRecord *c = req->Connection) {
    ReplacePoolString(&server->PoolRoot, &server->PoolGroup, &c->Text, url, TAG, __LINE__);
    c->Flags |= CONNECTION_URL_PARSED;
  }
}

// Adds name: value to the request's header table; a line without a colon is not listed.
void add_header(WBSORequest *req, const char *line) {
  const char *colon = strchr(line, ':');
  if (!colon) return;
  uint32_t *root = &req->Server->PoolRoot;
  auto *h = static_cast<HttpHeader *>(
      VltWbsoCallocMemory(root, &req->PoolGroup, 1, sizeof(HttpHeader), TAG, __LINE__));
  std::string name(line, static_cast<size_t>(colon - line));
  h->Name = pooled(req, name.c_str());
  h->Value = pooled(req, colon + 1);
  // HeaderTail points at the link to fill next: the list head for the first header, later the last
  // entry's next. Headers thus keep their arrival order, and a repeated name gets an entry of its
  // own.
  HttpHeader **tail = req->Http.HeaderTail ? req->Http.HeaderTail : &req->Http.Headers;
  *tail = h;
  req->Http.HeaderTail = &h->next;
}

// A request target is a path, "*" for OPTIONS, or an absolute http URL; anything else would be
// joined to a directory name without a separator.
bool path_target(uint32_t method, const char *url) {
  if (url[0] == '/') return true;
  if (method == METHOD_OPTIONS && strcmp(url, "*") == 0) return true;
  return OSStrnicmp(url, "http://", 7) == 0 && strlen(url) > 7;
}

void copy_forwarded(char *out, const char *value) {
  // Longer names are cut, and out must have room for FORWARDED_NAME_MAX + 1 bytes.
  size_t n = strnlen(value, FORWARDED_NAME_MAX);
  memcpy(out, value, n);
  out[n] = '\0';
}

void content_length(WBSORequest *req, const char *rest) {
  long long v = 0;
  // The limit is the largest int32_t, so the cast below cannot change the value.
  Decimal d = parse_decimal(rest, 0x7FFFFFFF, &v);
  bool post = is_post(req->Http.Method);
  // Two lengths that disagree leave the body's end to whoever reads them: refused, whatever
  // the method (the same value twice is harmless).
  if (req->Http.LengthSeen && (d != Decimal::OK || v != req->Http.ContentLength)) {
    req->Http.Refusal = REFUSE_MALFORMED;
    return;
  }
  if (d != Decimal::OK) {
    // A length that cannot delimit a post's body (RFC 1945 section 7.2.2) refuses the post.
    if (post) req->Http.Refusal = d == Decimal::HUGE ? REFUSE_TOO_LONG : REFUSE_MALFORMED;
    return;
  }
  // With the default limit of 64 MiB, a post announcing 67108864 bytes passes and one announcing
  // 67108865 is refused before its body is read.
  if (post && v > http_limits().max_post_bytes) {
    req->Http.Refusal = REFUSE_TOO_LONG;
    return;
  }
  req->Http.ContentLength = static_cast<int32_t>(v);
  // Set only for a real header. The length that ParseHttpMethod derives from a query does not set
  // it, so a later Content-length replaces that number instead of conflicting with it.
  req->Http.LengthSeen = 1;
  if (!post) return;
  VltWbsoPutServerVariable(req, "CONTENT_LENGTH", "", rest, 1);
}

// Sets row i of the request's variables to text, or appends an LF and text to its value. An
// appended value grows into room kept behind it, doubled when it runs out, so that a head of
// many lines costs time and memory in proportion to its size.
void store_value(WBSORequest *req, size_t i, const std::string &text, bool append) {
  HttpRequestFields &h = req->Http;
  ServerVariable &row = h.Variables[i];
  uint32_t *root = &req->Server->PoolRoot;
  // When appending, keep counts the old text plus one byte for the LF. Appending 4 bytes to a
  // 4-byte value gives keep 5 and length 9; with the terminator that exceeds the room of 5, so 20
  // bytes are allocated. Another 4 bytes make length 14 and fit in place.
  size_t keep = append ? h.VariableLength[i] + 1 : 0;
  size_t length = keep + text.size();
  if (!append || length + 1 > h.VariableRoom[i]) {
    size_t room = append ? 2 * (length + 1) : length + 1;
    auto *fresh =
        static_cast<char *>(VltWbsoCallocMemory(root, &req->PoolGroup, 1, room, TAG, __LINE__));
    if (append) {  // the value outgrown is this function's own block
      memcpy(fresh, row.Value, h.VariableLength[i]);
      // Growing frees the old block, so a pointer obtained from LookupServerVariable must not be
      // held across an append to the same variable. A replace leaves the old block to the pool
      // group.
      VltWbsoFreeMemory(row.Value, TAG, __LINE__);
    }
    row.Value = fresh;
    h.VariableRoom[i] = static_cast<uint32_t>(room);
  }
  // The LF takes the place of the old terminator.
  if (append) row.Value[keep - 1] = '\n';
  memcpy(row.Value + keep, text.data(), text.size());
  row.Value[length] = '\0';
  h.VariableLength[i] = static_cast<uint32_t>(length);
}

}  // namespace

void CopyServerVariables(WBSORequest *req) {
  // The extra row stays without a name and ends the scans over the table.
  auto *table = static_cast<ServerVariable *>(
      VltWbsoCallocMemory(&req->Server->PoolRoot, &req->PoolGroup, SERVER_VARIABLE_COUNT + 1,
                          sizeof(ServerVariable), TAG, __LINE__));
  for (int i = 0; i < SERVER_VARIABLE_COUNT; i++) table[i].Name = SERVER_VARIABLE_NAMES[i];
  req->Http.Variables = table;
}

void ParseHttpMethod(char *line, size_t length, WBSORequest *req) {
  (void)length;
  HttpRequestFields &h = req->Http;
  h.Method = METHOD_NONE;
  SERVER_TRACE(DEBUG_HTTP, "ParseHttpMethod[%d]: '%s'\n", req->Socket, line);
  h.RequestLine = pooled(req, line);
  // Parsing cuts this second copy at the blank and the '?', while RequestLine keeps the whole
  // line. Url, Body and PostQuery point into the copy, so it must live as long as the request.
  char *work = pooled(req, line);
  const char *name = nullptr;
  size_t entry = 0;
  uint32_t method = MatchHttpMethod(work, &name, &entry);
  if (method == METHOD_NONE) {
    // Only the version is read, so that the refusal (405) can be answered in it.
    if (const char *blank = strrchr(work, ' ')) parse_version(blank + 1, req);
    return;
  }
  h.Method = method;
  VltWbsoPutServerVariable(req, "REQUEST_METHOD", "", name, 1);

  char *url = work + entry;
  char *version = nullptr;
  if (char *blank = strchr(url, ' ')) {
    *blank = '\0';
    version = blank + 1;
  }
  // Tested before the query is cut off. Parsing continues after a refusal, so the method and
  // version are known when the caller answers it.
  if (!path_target(method, url)) h.Refusal = REFUSE_MALFORMED;
  if (char *q = strchr(url, '?')) {
    *q = '\0';
    char *query = q + 1;
    VltWbsoPutServerVariable(req, "QUERY_STRING", "", query, 1);
    // For "GET /a?x=1 HTTP/1.0" the query serves as the body: Body is "x=1", BodyLength 3 and
    // ContentLength 4, which counts the terminator. A post keeps its query apart, because its body
    // arrives after the head.
    if (method == METHOD_GET || method == METHOD_MGET) {
      h.Body = query;
      h.BodyLength = static_cast<uint32_t>(strlen(query));
      h.ContentLength = static_cast<int32_t>(strlen(query) + 1);
    } else if (is_post(method)) {
      h.PostQuery = query;
    }
  }
  req->Url = url;
  VltWbsoNamePool(req->Server->PoolRoot, req->PoolGroup, url, TAG, __LINE__);

  // HEAD and PUT keep a "/script" prefix in Url and get neither PATH_INFO nor an entry in the
  // connection record.
  if (method != METHOD_HEAD && method != METHOD_PUT) {
    split_script(req, &url);
    req->Url = url;
    record_url(req, url);
    VltWbsoPutServerVariable(req, "PATH_INFO", "", url, 1);
  }
  if (version) parse_version(version, req);
}

void ParseHttpHeader(char *line, size_t length, WBSORequest *req) {
  (void)length;
  HttpRequestFields &h = req->Http;
  SERVER_TRACE(DEBUG_HTTP, "ParseHttpHeader[%d]: '%s'\n", req->Socket, line);
  VltWbsoPutServerVariable(req, "ALL_HTTP", "HTTP_", line, 0);
  add_header(req, line);

  int which = H_COUNT;
  size_t matched = 0;
  // The first match wins. The authorization entry includes its scheme, so a line with another
  // scheme falls through as unknown and leaves Credentials alone.
  for (int i = 0; i < H_COUNT; i++) {
    size_t n = strlen(KNOWN_HEADERS[i]);
    if (OSStrnicmp(line, KNOWN_HEADERS[i], static_cast<int>(n)) == 0 && strlen(line) >= n) {
      which = i;
      matched = n;
      break;
    }
  }
  if (which == H_COUNT) {
    // A transfer coding beside a length is read one way here and another way by the next
    // server that forwards the request.
    if (OSStrnicmp(line, "Transfer-Encoding:", 18) == 0 && strlen(line) >= 18) h.CodingSeen = 1;
    // Tested here and again after a Content-length, so the pair is refused in whichever order the
    // two headers arrive. A transfer coding alone is not refused here.
    if (h.CodingSeen && h.LengthSeen) h.Refusal = REFUSE_MALFORMED;
    return;
  }
  const char *rest = line + matched;
  const char *value = SkipWhiteSpace(rest);
  switch (which) {
    case H_CONTENT_LENGTH:
      content_length(req, rest);
      if (h.CodingSeen) h.Refusal = REFUSE_MALFORMED;
      break;
    case H_COOKIE:
      h.Cookie = pooled(req, value);
      // Several Cookie lines are joined by LFs in the variable, whereas the Cookie field holds
      // just the last one.
      VltWbsoPutServerVariable(req, "HTTP_COOKIE", "", value, 0);
      break;
    case H_AUTHORIZATION: {
      size_t n = strlen(value);
      auto *out = static_cast<char *>(
          VltWbsoCallocMemory(&req->Server->PoolRoot, &req->PoolGroup, 1, n + 1, TAG, __LINE__));
      // Base64 text decodes to fewer bytes than it has characters, so n + 1 is enough. A value
      // that fails to decode also clears credentials set by an earlier line.
      h.Credentials = DecodeBase64(value, out, n + 1) >= 0 ? out : nullptr;
      break;
    }
    case H_CONTENT_TYPE:
      h.ContentType = pooled(req, value);
      if (is_post(h.Method)) VltWbsoPutServerVariable(req, "CONTENT_TYPE", "", value, 1);
      break;
    case H_IF_MODIFIED_SINCE: {
      char text[IMS_TEXT_MAX];
      h.IfModifiedSince = pooled(req, NormalizeIfModifiedSince(value, text, sizeof text));
      break;
    }
    case H_CONNECTION:
      // The whole value must match, so "Keep-Alive, Upgrade" does not count. KeepAlive starts at 0
      // for each request, whatever its HTTP version.
      if (OSStricmp(value, "Keep-Alive") == 0) req->KeepAlive = 1;
      break;
    case H_USER_NAME:
      copy_forwarded(h.ForwardedUser, value);
      break;
    case H_ACCOUNT_NAME:
      copy_forwarded(h.ForwardedAccount, value);
      break;
    case H_SERVER_VERSION:
      // PeerVersion holds the number and the redirect flag together. The mask keeps the sent
      // number from setting the flag, and the OR lets the two headers come in either order.
      h.PeerVersion |= static_cast<uint32_t>(strtoul(value, nullptr, 10)) & ~FILE_REDIRECT_BIT;
      break;
    case H_USER_AGENT:
      VltWbsoPutServerVariable(req, "USER_AGENT", "", value, 1);
      break;
    case H_FILE_REDIRECT:
      h.PeerVersion |= FILE_REDIRECT_BIT;
      break;
    default:  // Veltra-WBEM-Flags: only listed
      break;
  }
}

int VltWbsoPutServerVariable(WBSORequest *req, const char *name, const char *prefix,
                             const char *text, int replace) {
  ServerVariable *table = req->Http.Variables;
  if (!table || !name || !text) return 1;
  size_t n = strlen(name);
  ServerVariable *row = nullptr;
  for (ServerVariable *v = table; v->Name; v++) {
    if (OSStrnicmp(v->Name, name, static_cast<int>(n)) == 0 && strlen(v->Name) >= n) {
      row = v;
      break;
    }
  }
  if (!row) return 1;
  if (!prefix) prefix = "";
  std::string added = std::string(prefix) + text;
  // Only the header name is rewritten: "Accept-Language: de-AT" becomes "HTTP_ACCEPT_LANGUAGE:
  // de-AT". GetRequestLanguage searches ALL_HTTP for this form.
  if (strcmp(prefix, "HTTP_") == 0) {
    size_t colon = added.find(':');
    size_t end = colon == std::string::npos ? added.size() : colon;
    for (size_t i = 5; i < end; i++) {
      char c = added[i];
      added[i] = c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  if (replace && row->Value && added == row->Value) return 0;
  // Appending needs an existing value; the first text for an unset row is stored without a leading
  // LF.
  store_value(req, static_cast<size_t>(row - table), added, replace == 0 && row->Value);
  SERVER_TRACE(DEBUG_HTTP, "VltWbsoPutServerVariable[%d]: %s = %s\n", req->Socket, row->Name,
               added.c_str());
  return 1;
}

const char *LookupServerVariable(WBSORequest *req, const char *name) {
  if (!req || !req->Http.Variables || !name) return "";
  size_t n = strlen(name);
  for (ServerVariable *v = req->Http.Variables; v->Name; v++) {
    // An unset variable and an empty one both read as "", so callers cannot tell them apart but
    // need no null check.
    if (OSStrnicmp(v->Name, name, static_cast<int>(n)) == 0 && strlen(v->Name) >= n)
      return v->Value ? v->Value : "";
  }
  return "";
}

void GetRequestLanguage(WBSORequest *req, int has_extension, uint32_t extension_flags) {
  WBSOServer *server = req->Server;
  std::string fallback =
      server->DefaultLanguage[0] ? server->DefaultLanguage : OSGetDefaultLanguage();
  std::string chosen = fallback;
  // The flag overrides both the client's header and the server's default. Without an extension the
  // header is not consulted and the default stands.
  if (has_extension && (extension_flags & EXTENSION_ALWAYS_ENG)) {
    chosen = "ENG";
  } else if (has_extension) {
    const char *all = LookupServerVariable(req, "ALL_HTTP");
    if (const char *at = FindSubString(all, "HTTP_ACCEPT_LANGUAGE:", 1)) {
      const char *value = at + strlen("HTTP_ACCEPT_LANGUAGE:");
      while (*value == ' ' || *value == '\t') value++;
      // Each header in ALL_HTTP ends at an LF or at the end of the text. From
      // "HTTP_ACCEPT_LANGUAGE: de, en" followed by an LF and more headers, the list is "de, en".
      const char *end = strchr(value, '\n');
      std::string list(value, end ? static_cast<size_t>(end - value) : strlen(value));
      chosen = ChooseLanguage(list.c_str(), fallback.c_str());
    }
  }
  snprintf(req->Http.Language, sizeof req->Http.Language, "%.3s", chosen.c_str());
}

const char *FindRequestCookie(const char *text, WBSORequest *req) {
  // This is a plain substring search, so "id=" is also found inside "sid=1". The result points
  // into the stored value and runs on past the cookie's end.
  return FindSubString(LookupServerVariable(req, "HTTP_COOKIE"), text, 1);
}

}  // namespace wscore
