/*
 * Builds the longer replies of the built-in extension and deletes cached files. Status text is
 * gathered from the server's extension list under CS_SERVER and goes out as a header and a body
 * through the ECB's callbacks. Tag and translation requests take another path: the extension must
 * be local and the query must pass IsTagQuery before both are pasted into template text for
 * SendProxyMessage. Purges choose a branch by the prefix of the data, test the rights where that
 * branch needs them, delete below the user cache directories and finish with SendResponseMessage.
 */
#include "webserver/services/proxy_pages.h"

#include <dirent.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "webserver/core/connection.h"
#include "webserver/core/debug.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/services/cache.h"
#include "webserver/services/extension.h"
#include "webserver/services/formsearch.h"
#include "webserver/services/formtags.h"
#include "webserver/services/htmlescape.h"
#include "webserver/services/proxy.h"
#include "webserver/services/systag_support.h"
#include "webserver/services/usercache.h"

namespace wssvc {

namespace {

constexpr const char *TAG = "server";
constexpr size_t EXTENSION_NAME_MAX = 258;

// Compares just the length of prefix, ignoring case, so text after the prefix is accepted. Data
// shorter than the prefix fails, because its terminator differs.
bool begins(const std::string &data, const char *prefix) {
  return strncasecmp(data.c_str(), prefix, strlen(prefix)) == 0;
}

// The first link target of an HTML text: after the first "A HREF=" (any case) up to the closing
// quote, or up to a blank or '>' when unquoted; "" when there is none.
std::string first_link(const char *text) {
  const char *at = text ? strcasestr(text, "A HREF=") : nullptr;
  if (!at) return "";
  // The search text is 7 characters long, so this steps onto the value itself. For "A HREF=/>" the
  // unquoted branch then stops at '>' and returns "/".
  at += 7;
  if (*at == '"' || *at == '\'') {
    const char *end = strchr(at + 1, *at);
    // Without a closing quote the rest of the text counts as the link.
    return end ? std::string(at + 1, end) : std::string(at + 1);
  }
  size_t n = strcspn(at, " >");
  return std::string(at, n);
}

int own_port(const wscore::WBSOServer *s) { return static_cast<int>(s->Port & wscore::PORT_MASK); }

// The port of an extension's process; -1 stands for this process.
int extension_port(const wscore::WBSOServer *s, const WBSOIsapiReference *e) {
  int port = atoi(e->HostInetPort);
  return port == -1 ? own_port(s) : port;
}

// Collects the whole report in a string while the lock keeps the list still. The lock is gone
// again before SendStatusReport writes to the client, so a slow client cannot hold up the
// registry.
std::string status_body(wscore::WBSOServer *s, bool detail) {
  std::string body;
  int count = 0;
  char line[600];
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  for (const WBSOIsapiReference *e = s->Extensions; e; e = e->Next) {
    // Counted before the test of the name, so entries that the next line leaves out are still part
    // of the total.
    count++;
    if (strlen(e->Name) <= 1) continue;
    snprintf(line, sizeof line, "ISAPIExtension=%s\r\n", e->Name);
    body += line;
    if (e->Flags & EXTENSION_HIDDEN) body += "Hidden=yes\r\n";
    if (!detail) continue;
    int port = extension_port(s, e);
    body += port == wscore::WBEM_PORT ? "Proxy=Yes\r\n" : "Proxy=No\r\n";
    // A record with Size 0 ends a description list, so a first record of that kind means there is
    // no text to search.
    if (e->Description && e->DescriptionCount > 0 && e->Description[0].Size) {
      std::string link = first_link(e->Description[0].Content);
      if (!link.empty()) body += "ROOTUrl=" + link + "\r\n";
    }
    // An entry counts as running when its port is this process's own, which includes the "-1" that
    // extension_port translates. Entries of other ports are reported as registered, and no attempt
    // is made to reach them.
    if (port == own_port(s)) {
      snprintf(line, sizeof line, "State=Running\r\nWBSOName=%s\r\nWBSOType=%d\r\n", s->Name,
               s->StartupConfig ? s->StartupConfig->ProcessType : 0);
      body += line;
      snprintf(line, sizeof line, "HTTPServer=Veltra HTTP Server %u.%u.%u %s\r\n", s->VersionMajor,
               s->VersionMinor, s->VersionRevision, s->VersionFinal ? "" : "(Pre-Release)");
      body += line;
    } else {
      body += "State=Registered\r\n";
    }
  }
  if (!detail) {
    snprintf(line, sizeof line, "ExtensionCount=%d\r\n", count);
    body += line;
  }
  return body;
}

const char *query_of(const wscore::IsapiECB *ecb) {
  return ecb->lpszQueryString ? ecb->lpszQueryString : "";
}

// The registered extension named name when it runs in this process; false otherwise, and
// nothing is to be sent (an unknown name, or one another process serves).
bool local_extension(wscore::IsapiECB *ecb, const char *name) {
  // Both outputs are demanded by the call but not used; the returned pointer alone decides.
  unsigned port = 0;
  int known = 0;
  return VltWbsoIsLocalExtension(ecb->ConnID, name, &port, &known) != nullptr;
}

bool query_checked(wscore::IsapiECB *ecb) {
  const char *q = query_of(ecb);
  // A query of 511 characters passes and one of 512 gets the error page. The status must be set
  // before SendResponseMessage, which copies it to the request. False tells the caller that there
  // is nothing left to send.
  if (strlen(q) > PROXY_QUERY_MAX) {
    ecb->dwHttpStatusCode = 500;
    SendResponseMessage(ecb, nullptr, "");
    return false;
  }
  return IsTagQuery(q) != 0;
}

// Every "<ConfigBase>/cache/USER*" directory.
std::vector<std::string> user_caches(const wscore::WBSOServer *s) {
  std::vector<std::string> out;
  if (!s->StartupConfig) return out;
  // The copy is bounded by the array size, so a ConfigBase that fills its array without a
  // terminator is not read past its end.
  std::string base(s->StartupConfig->ConfigBase,
                   strnlen(s->StartupConfig->ConfigBase, sizeof s->StartupConfig->ConfigBase));
  std::string cache = base + "/cache";
  DIR *d = opendir(cache.c_str());
  if (!d) return out;
  while (dirent *e = readdir(d))
    if (strncmp(e->d_name, "USER", 4) == 0) out.push_back(cache + "/" + e->d_name);
  closedir(d);
  return out;
}

// Deletes the extension's part from each subdirectory of each user cache. With name "/Demo", a
// user directory USER0001 and a subdirectory "a" in it, the pattern ends in
// "/cache/USER0001/a/Demo".
void purge_extension(wscore::WBSORequest *r, const std::string &name) {
  std::string leaf = name[0] == '/' ? name.substr(1) : name;
  for (const std::string &user : user_caches(r->Server)) {
    DIR *d = opendir(user.c_str());
    if (!d) continue;
    while (dirent *e = readdir(d)) {
      // Skipping names with a leading dot leaves out "." and "..", which would otherwise let the
      // pattern point outside the user's subdirectories.
      if (e->d_name[0] == '.') continue;
      std::string pattern = user + "/" + e->d_name + "/" + leaf;
      VltWbsoDeleteFiles(r->Server, &r->PoolGroup, pattern.c_str(), DELETE_DIRECTORIES);
    }
    closedir(d);
  }
}

}  // namespace

int IsTagQuery(const char *query) {
  // The cast to unsigned char is needed because isalnum is undefined for negative char values.
  const char *c = query;
  while (isalnum(static_cast<unsigned char>(*c)) || *c == '_' || *c == '.') c++;
  // An empty query or one that starts with '=' has no name. "Title" and "Title=demo" are accepted,
  // "Ti tle" stops at the blank and is refused.
  if (c == query) return 0;
  if (*c == '\0') return 1;
  if (*c != '=') return 0;
  // The query is placed inside a template tag by the callers, where an angle bracket in the value
  // would end that tag or open another one.
  return strpbrk(c, "<>") == nullptr ? 1 : 0;
}

void SendStatusReport(wscore::IsapiECB *ecb, bool detail) {
  wscore::WBSORequest *r = ecb->ConnID;
  // The body has to be complete before the header is written, since Content-length is its size.
  std::string body = status_body(r->Server, detail);
  if (ecb->dwHttpStatusCode != 0 && ecb->dwHttpStatusCode != 200)
    r->Http.Status = static_cast<int32_t>(ecb->dwHttpStatusCode);
  // Starts as an empty string because the result of the cookie call is not looked at; whatever is
  // in the buffer afterwards goes into the header.
  char cookie[512] = "";
  uint32_t needed = 0, room = sizeof cookie;
  ecb->ServerSupportFunction(ecb->ConnID, wscore::HSE_REQ_GET_COOKIE, &needed, &room, cookie);
  char header[700];
  int n = snprintf(header, sizeof header,
                   "Content-type: text/html\r\nContent-length: %d\r\nSet-Cookie: %s\r\n\r\n",
                   static_cast<int>(body.size()), cookie);
  // A header that did not fit is dropped together with the body, rather than sent cut off.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof header) return;
  uint32_t length = static_cast<uint32_t>(n);
  ecb->ServerSupportFunction(ecb->ConnID, wscore::HSE_REQ_SEND_RESPONSE_HEADER, nullptr, &length,
                             header);
  uint32_t bytes = static_cast<uint32_t>(body.size());
  ecb->WriteClient(ecb->ConnID, body.data(), &bytes, 0);
}

void RemoteTranslation(wscore::IsapiECB *ecb, const char *extension) {
  // The extension is tested first, so an over-long query for an unknown extension gets no reply,
  // not even status 500.
  if (!local_extension(ecb, extension) || !query_checked(ecb)) return;
  std::string query = query_of(ecb);
  // With no '=' find returns npos and the whole query is the name. For extension "/Demo" and query
  // "Title=demo" the opening tag carries "/Demo/Title=demo" and the closing tag just "Title".
  std::string name = query.substr(0, query.find('='));
  SendProxyMessage(ecb, nullptr,
                   std::string("<!=") + extension + "/" + query + "><!/" + name + ">");
}

void RemoteTag(wscore::IsapiECB *ecb, const char *extension) {
  if (!local_extension(ecb, extension) || !query_checked(ecb)) return;
  SendProxyMessage(ecb, nullptr, std::string("<!.") + extension + "/" + query_of(ecb) + ">");
}

uint32_t PurgeCaches(wscore::IsapiECB *ecb, const std::string &data) {
  wscore::WBSORequest *r = ecb->ConnID;
  int socket = r->Socket;
  // The data is shown as text: it is never taken for markup.
  std::string message =
      "<P><B><!=PurgeUnknown>Unknown option<!/PurgeUnknown> '" + html_escape(data) + "'</B>";
  // This test and those after it replace the prepared message. Data that fits none of them leaves
  // the "unknown option" text in place, which is why that is built first.
  if (begins(data, "User=Current")) {
    uint32_t user = request_user_id(r);
    PurgeUserCache(r->Server, user);
    wscore::DebugPrint("VltWbsoGenericProxyServer[%d]: purge USER%04X\n", socket, user);
    message = "<P><B><!=PurgeUser>Purge USER<!.StringHttpRequest=UserId> complete<!/PurgeUser></B>";
  } else if (begins(data, "User=All")) {
    // Rights are tested before the first deletion, so a refused request changes nothing and
    // returns with no reply written.
    if (!has_full_rights(r, "Purge")) return PROXY_LOGIN;
    for (const std::string &user : user_caches(r->Server))
      VltWbsoDeleteFiles(r->Server, &r->PoolGroup, user.c_str(), DELETE_DIRECTORIES);
    wscore::DebugPrint("VltWbsoGenericProxyServer[%d]: purge all\n", socket);
    message = "<P><B><!=PurgeAll>Purge all complete<!/PurgeAll></B>";
  } else if (begins(data, "Extension=") && data.size() - 10 <= EXTENSION_NAME_MAX &&
             data.size() > 10) {
    if (!has_full_rights(r, "Purge")) return PROXY_LOGIN;
    // The prefix "Extension=" is 10 characters long. The branch was entered with more than 10
    // characters of data, so name has at least one, and purge_extension may look at name[0].
    std::string name = data.substr(10);
    // The name becomes part of a path that is deleted. A slash is accepted at the front alone,
    // because the search starts at index 1: "/Demo" passes, "/Demo/x" does not.
    if (!unsafe_relative_name(name.c_str(), name.size()) &&
        name.find('/', 1) == std::string::npos) {
      purge_extension(r, name);
      wscore::DebugPrint("VltWbsoGenericProxyServer[%d]: purge extension %s\n", socket,
                         name.c_str());
    }
    message = "<P><B><!=PurgeAll>Purge <!.StringQueryString> complete<!/PurgeAll></B>";
  }
  SendResponseMessage(ecb, nullptr, message.c_str());
  return 1;
}

}  // namespace wssvc
