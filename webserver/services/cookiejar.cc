// The cookie jar: parsing cookie texts, reading and merging the records, and the locked
// read-merge-rename cycle on COOKIE.DAT.
#include "webserver/services/cookiejar.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/fd.h"
#include "runtime/le.h"
#include "webserver/core/files.h"
#include "webserver/core/ospath.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"
#include "webserver/services/client.h"
#include "webserver/services/sharedfile.h"

namespace wssvc {

namespace {

constexpr const char *TAG = "client";
// A record begins with the mark and the length of what follows, 4 bytes each in little-endian
// order.
constexpr size_t RECORD_HEAD = 8;
constexpr size_t JAR_LIMIT = 16u << 20;

// item_type uses the item type as the index here, so the order must follow the type values from
// COOKIE_EXPIRES to COOKIE_SECURE.
constexpr const char *ATTRIBUTES[] = {"expires", "path", "domain", "secure"};

// Records have varying lengths, so a number may sit at any offset; memcpy avoids an unaligned
// read.
uint32_t load_le32(const char *p) {
  rt::le_u32 v;
  memcpy(&v, p, sizeof v);
  return v.get();
}

void store_le32(char *p, uint32_t value) {
  rt::le_u32 v;
  v.set(value);
  memcpy(p, &v, sizeof v);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool equal_nocase(const char *a, size_t an, const char *b, size_t bn) {
  return an == bn && wscore::OSStrnicmp(a, b, static_cast<int>(an)) == 0;
}

// A name that is not in the table counts as a cookie's own name and value.
int item_type(const char *name, size_t length) {
  for (int t = COOKIE_EXPIRES; t <= COOKIE_SECURE; t++)
    if (equal_nocase(name, length, ATTRIBUTES[t], strlen(ATTRIBUTES[t]))) return t;
  return COOKIE_PAIR;
}

void trace_item(int index, const CookieItem &item) {
  // The value of a cookie pair is printed with length 0 to keep it out of the trace; attribute
  // values are shown.
  int vl = item.Type == COOKIE_PAIR ? 0 : static_cast<int>(item.ValueLength);
  SERVER_TRACE(wscore::DEBUG_CLIENTCOOKIE,
               "%2d) Type = %d\n    Name   = %*.*s\n    Value  = %*.*s\n", index, item.Type,
               static_cast<int>(item.NameLength), static_cast<int>(item.NameLength), item.Name, vl,
               vl, item.Value ? item.Value : "");
}

// The first cookie of a text: its name=value (from the name to the end of the value) and path.
struct FirstCookie {
  // The views point into the text given to first_cookie, so that string must outlive them
  // unchanged.
  std::string_view name;
  std::string_view pair;
  bool has_value = false;
  bool has_path = false;
  std::string_view path;
};

FirstCookie first_cookie(const std::string &text) {
  CookieItem items[COOKIE_ITEMS_MAX];
  int count = 0;
  (void)ParseCookie(text.c_str(), items, COOKIE_ITEMS_MAX, &count);
  FirstCookie f;
  // Cookies are numbered from 1, and an attribute carries the number of the cookie before it. In
  // "a=1; path=/x; b=2; path=/y" number 1 has the path "/x", and the second path belongs to b.
  if (const CookieItem *c = FindCookieAttribute(items, count, 1, COOKIE_PAIR)) {
    f.name = std::string_view(c->Name, c->NameLength);
    f.has_value = c->Value != nullptr;
    // The pair is one stretch of the original text, so the '=' and any blanks around it are kept
    // as received.
    const char *end = c->Value ? c->Value + c->ValueLength : c->Name + c->NameLength;
    f.pair = std::string_view(c->Name, static_cast<size_t>(end - c->Name));
  }
  if (const CookieItem *p = FindCookieAttribute(items, count, 1, COOKIE_PATH)) {
    f.has_path = true;
    f.path = std::string_view(p->Value ? p->Value : "", p->ValueLength);
  }
  return f;
}

// "host[:port]" as written, and the path; false for a URL that is not "http://".
bool split(const std::string &url, std::string_view *host, std::string_view *path) {
  const char *h, *p;
  size_t hl, pl;
  if (!SplitHttpUrl(url.c_str(), &h, &hl, &p, &pl)) return false;
  *host = std::string_view(h, hl);
  *path = std::string_view(p, pl);
  return true;
}

// Hosts are compared as written, ignoring case but including the port: "h" and "h:80" count as
// different hosts.
bool same_host(const std::string &a, std::string_view host) {
  std::string_view other, path;
  return split(a, &other, &path) &&
         equal_nocase(other.data(), other.size(), host.data(), host.size());
}

bool path_prefix(std::string_view prefix, std::string_view path) {
  return prefix.size() <= path.size() &&
         wscore::OSStrnicmp(prefix.data(), path.data(), static_cast<int>(prefix.size())) == 0;
}

std::string jar_file(wscore::WBSOServer *server, const char *name) {
  std::string path = std::string(server->StartupConfig->ConfigBase) + "/" + name;
  for (char &c : path)
    if (c == '\\') c = '/';
  return path;
}

}  // namespace

// Splits the text at each ';' into items that point into it, so the text must outlive them. It
// returns 1 when text is left after maximum items; those already found stay valid and counted.
int ParseCookie(const char *text, CookieItem *items, int maximum, int *count) {
  *count = 0;
  int number = 0;
  const char *p = text;
  while (*p) {
    if (*count >= maximum) return 1;
    const char *end = p + strcspn(p, ";");
    while (p < end && is_blank(*p)) p++;
    // The search stops at this item's end, so an '=' in a later item is not taken. The first '='
    // splits, which lets a value such as "x=y" contain another one.
    const char *eq = static_cast<const char *>(memchr(p, '=', static_cast<size_t>(end - p)));
    CookieItem item{};
    item.Name = p;
    item.NameLength = static_cast<size_t>((eq ? eq : end) - p);
    if (eq) {
      const char *v = eq + 1;
      while (v < end && is_blank(*v)) v++;
      item.Value = v;
      item.ValueLength = static_cast<size_t>(end - v);
    }
    // Empty pieces, as in "a=1;;", are dropped and use up no place in items.
    if (item.NameLength > 0 || eq) {
      item.Type = item_type(item.Name, item.NameLength);
      if (item.Type == COOKIE_PAIR) number++;
      item.Number = number;
      items[*count] = item;
      trace_item(*count, item);
      ++*count;
    }
    p = *end ? end + 1 : end;
  }
  return 0;
}

// A pair's value is left out of the trace here too. The result points into items, or is null when
// that cookie has no such attribute.
const CookieItem *FindCookieAttribute(const CookieItem *items, int count, int number, int type) {
  for (int i = 0; i < count; i++) {
    const CookieItem &it = items[i];
    if (it.Number != number || it.Type != type) continue;
    int vl = type == COOKIE_PAIR ? 0 : static_cast<int>(it.ValueLength);
    SERVER_TRACE(wscore::DEBUG_CLIENTCOOKIE,
                 "FindCookieAttribute: Number %d Attribute %d found\n    Name   = %*.*s\n    "
                 "Value  = %*.*s\n",
                 number, type, static_cast<int>(it.NameLength), static_cast<int>(it.NameLength),
                 it.Name, vl, vl, it.Value ? it.Value : "");
    return &it;
  }
  SERVER_TRACE(wscore::DEBUG_CLIENTCOOKIE,
               "FindCookieAttribute: Number %d Attribute %d not found\n", number, type);
  return nullptr;
}

// Stops at the first record that breaks a rule and returns those before it, because without a
// valid length the start of the next record is unknown.
std::vector<CookieRecord> ReadCookieJar(std::string_view image) {
  std::vector<CookieRecord> records;
  size_t at = 0;
  while (image.size() - at >= RECORD_HEAD) {
    uint32_t mark = load_le32(image.data() + at);
    uint32_t n = load_le32(image.data() + at + 4);
    if (mark != COOKIE_MARK) {
      SERVER_TRACE(wscore::DEBUG_CLIENTCOOKIE,
                   "VltWbsoClientManageCookie[%dw]: '%s' bad mark %08X\n", -1, "COOKIE.DAT", mark);
      break;
    }
    // The two NULs make 2 the smallest length. The available bytes are found by subtraction, which
    // cannot wrap because the loop ensured room for the head; adding n to the offset could
    // overflow where size_t is 32 bits wide.
    if (n == 0 || n < 2 || n > COOKIE_RECORD_MAX - RECORD_HEAD ||
        n > image.size() - at - RECORD_HEAD)
      break;
    std::string_view body = image.substr(at + RECORD_HEAD, n);
    size_t nul = body.find('\0');
    // Both texts end inside the record, the cookie text exactly at its end.
    if (nul == std::string_view::npos || nul + 1 >= n || body.back() != '\0' ||
        body.find('\0', nul + 1) != n - 1)
      break;
    // With a URL of 9 characters and the text "a=1", n is 9 + 1 + 3 + 1 = 14: the first NUL is at
    // 9, the text starts at 10 and has 14 - 9 - 2 = 3 characters.
    records.push_back(
        {std::string(body.substr(0, nul)), std::string(body.substr(nul + 1, n - nul - 2))});
    at += RECORD_HEAD + n;
  }
  return records;
}

bool WriteCookie(std::string *image, const std::string &url, const std::string &text) {
  size_t n = url.size() + 1 + text.size() + 1;
  // The same bound as in ReadCookieJar, so what is written here can be read back. The image is
  // untouched when this returns false.
  if (n > COOKIE_RECORD_MAX - RECORD_HEAD) return false;
  char head[RECORD_HEAD];
  store_le32(head, COOKIE_MARK);
  store_le32(head + 4, static_cast<uint32_t>(n));
  image->append(head, sizeof head);
  image->append(url);
  image->push_back('\0');
  image->append(text);
  image->push_back('\0');
  std::string_view name = first_cookie(text).name;
  SERVER_TRACE(wscore::DEBUG_CLIENTCOOKIE,
               "WriteCookie: bytesWritten %d == length %d + %d\nurl[%d]: %s\ncookie[%d]: %.*s\n",
               static_cast<int>(n + RECORD_HEAD), static_cast<int>(RECORD_HEAD),
               static_cast<int>(n), static_cast<int>(url.size()), url.c_str(),
               static_cast<int>(text.size()), static_cast<int>(name.size()), name.data());
  return true;
}

// Rebuilds the list with the new cookie in one place among its host's records. It takes the place
// of a record of the same name, or goes before the first record whose path is missing or a prefix
// of its own, or to the end of the host's first run. With "/docs" and "/" stored, a new "/img"
// lands between them, so narrower paths come first.
void MergeCookie(std::vector<CookieRecord> *records, const std::string &url,
                 const std::string &text) {
  std::string_view host, path;
  if (!split(url, &host, &path)) return;
  FirstCookie fresh = first_cookie(text);
  std::vector<CookieRecord> out;
  bool in_block = false, written = false;
  for (CookieRecord &r : *records) {
    bool same = same_host(r.Url, host);
    FirstCookie old = first_cookie(r.Text);
    bool same_name = same && equal_nocase(old.name.data(), old.name.size(), fresh.name.data(),
                                          fresh.name.size());
    if (!written) {
      if (same) {
        in_block = true;
      } else if (in_block) {
        // The host's run of records has just ended without a better place, so the new record goes
        // in before this foreign one.
        out.push_back({url, text});
        written = true;
      }
    }
    if (!written && same) {
      if (same_name) {
        out.push_back({url, text});
        written = true;
        continue;
      }
      // Only a new cookie with a path is placed this way. The old record is still kept, behind the
      // new one.
      if (fresh.has_path && (!old.has_path || path_prefix(old.path, fresh.path))) {
        out.push_back({url, text});
        written = true;
      }
    } else if (written && same_name) {
      continue;  // a later cookie of that name is replaced too: one value per name and host
    }
    // The record is moved out last, because the views in old point into its text.
    out.push_back(std::move(r));
  }
  // Reached when the host has no records yet or its run lasts to the end of the list; an empty jar
  // also comes here.
  if (!written) out.push_back({url, text});
  *records = std::move(out);
}

// Keeps the order of the records, so the placing done by MergeCookie decides the order in which
// cookies are sent.
std::vector<std::string> CookiesForUrl(const std::vector<CookieRecord> &records,
                                       const std::string &url) {
  std::vector<std::string> pairs;
  std::string_view host, path;
  if (!split(url, &host, &path)) return pairs;
  for (const CookieRecord &r : records) {
    if (!same_host(r.Url, host)) continue;
    FirstCookie c = first_cookie(r.Text);
    // A cookie without a path goes to every path of its host.
    if (c.has_path && !path_prefix(c.path, path)) continue;
    if (c.name.empty() || !c.has_value) continue;
    pairs.emplace_back(c.pair);
  }
  return pairs;
}

// With null it reads the jar and adds the matching cookies to the request; with a Set-Cookie value
// it merges that value and replaces the jar. ClientUrlRequest makes the first call before the
// send, and ParseHttpResponseHeader makes the second for each cookie line.
void VltWbsoClientManageCookie(HttpClient *client, const char *set_cookie) {
  if (!client->FullUrl) return;
  wscore::WBSOServer *server = client->Server;
  std::string jar = jar_file(server, "COOKIE.DAT");
  std::string url = client->FullUrl;
  // The section keeps out the other threads of this process, and the lock file keeps out other
  // processes. Both are held from the read to the replacement, or two writers could each start
  // from the same old jar and lose one cookie.
  wscore::SectionLock section(wscore::CS_DIRECTORY, TAG, __LINE__);
  SERVER_TRACE(wscore::DEBUG_CLIENTCOOKIE, "VltWbsoClientManageCookie[%dw]: '%s'\n", -1,
               jar.c_str());
  // The lock file is never renamed, so every process of the host meets on the same lock;
  // without it nothing is read or stored.
  rt::Fd lock(VltWbsoOpenSharedFileWithWait(jar_file(server, "COOKIE.LCK").c_str(), SHARED_OPEN,
                                            wscore::OS_LOCK_WRITE, SHARED_FILE_MODE,
                                            SHARED_WAIT_SECONDS));
  if (lock.get() < 0) return;
  std::string image;
  rt::Fd fd(open(jar.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  // A jar that cannot be opened or read counts as an empty one.
  if (fd.get() >= 0 && !shared_read_all(fd.get(), &image, JAR_LIMIT)) image.clear();
  fd.reset();
  std::vector<CookieRecord> records = ReadCookieJar(image);
  SERVER_TRACE(wscore::DEBUG_CLIENTCOOKIE,
               "VltWbsoClientManageCookie[%dw]: HttpClient->FullUrl '%s'\n", -1, url.c_str());
  if (set_cookie) {
    SERVER_TRACE(wscore::DEBUG_CLIENTCOOKIE, "VltWbsoClientManageCookie[%dw]: write Cookie\n", -1);
    std::string text = set_cookie;
    std::string probe;
    // The probe tests the size of the new record before the list changes, so an oversized cookie
    // leaves the jar as it was.
    if (!WriteCookie(&probe, url, text)) return;  // a record the readers would refuse
    MergeCookie(&records, url, text);
    std::string fresh;
    for (const CookieRecord &r : records)
      if (!WriteCookie(&fresh, r.Url, r.Text)) break;
    SERVER_TRACE(wscore::DEBUG_CLIENTCOOKIE, "VltWbsoClientManageCookie[%dw]: update to '%s'\n", -1,
                 jar.c_str());
    (void)shared_replace_file(jar, jar_file(server, "COOKIE.$U$"), fresh,
                              "VltWbsoClientManageCookie");
    return;
  }
  SERVER_TRACE(wscore::DEBUG_CLIENTCOOKIE, "VltWbsoClientManageCookie[%dw]: read cookie\n", -1);
  std::vector<std::string> pairs = CookiesForUrl(records, url);
  // The pairs are copies, so the other processes need not wait while the headers are built. The
  // section is held until the return.
  lock.reset();
  for (const std::string &pair : pairs) VltWbsoClientAddHeader(client, "Cookie", pair.c_str());
}

}  // namespace wssvc
