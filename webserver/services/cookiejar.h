// The client's cookie jar: the cookies other servers set, kept in COOKIE.DAT of the
// configuration base for every thread and server process of the host, and sent back on later
// requests to the same host and port.
//
// COOKIE.DAT is a sequence of records without a file header: the mark "<ok>", a 32-bit
// little-endian count n of the bytes that follow, the URL that received the cookie and the
// Set-Cookie value as received, each NUL-terminated. Records of one host and port stay next to
// each other. An update reads, merges and renames a new file over the jar while it holds the
// lock file COOKIE.LCK, which is never renamed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wssvc {

struct HttpClient;

inline constexpr uint32_t COOKIE_MARK = 0x3e6b6f3c;  // "<ok>"
inline constexpr size_t COOKIE_RECORD_MAX = 8192;    // mark and count included
inline constexpr int COOKIE_ITEMS_MAX = 50;

enum CookieItemType : int {
  COOKIE_EXPIRES = 0,
  COOKIE_PATH = 1,
  COOKIE_DOMAIN = 2,
  COOKIE_SECURE = 3,
  COOKIE_PAIR = 4,  // a cookie's own name=value
};

// One item of a cookie text; the pointers point into the parsed text.
struct CookieItem {
  int Type;
  int Number;  // each pair opens a new cookie number, counting from 1
  const char *Name;
  size_t NameLength;
  const char *Value;
  size_t ValueLength;
};

// Parses ";"-separated items of text (NUL-terminated); 0, or 1 when maximum items were read.
int ParseCookie(const char *text, CookieItem *items, int maximum, int *count);
// The first item with that cookie number and type, or null.
const CookieItem *FindCookieAttribute(const CookieItem *items, int count, int number, int type);

struct CookieRecord {
  std::string Url;
  std::string Text;
};

// The records of a jar image, up to the first bad or short record.
std::vector<CookieRecord> ReadCookieJar(std::string_view image);
// Appends one record to image; false (nothing appended) when it would pass COOKIE_RECORD_MAX.
bool WriteCookie(std::string *image, const std::string &url, const std::string &text);
// Stores the cookie text received for url: into its host's block, replacing a cookie of the
// same name, before a cookie whose path is a prefix of its own.
void MergeCookie(std::vector<CookieRecord> *records, const std::string &url,
                 const std::string &text);
// The name=value pairs of the jar's cookies for url: same host and port, a path that is a
// prefix of url's path (or none).
std::vector<std::string> CookiesForUrl(const std::vector<CookieRecord> &records,
                                       const std::string &url);

// With a value, stores the cookie for the client's URL; without one, adds the jar's cookies
// for it to the client's request as a Cookie header. Nothing without the client's URL.
void VltWbsoClientManageCookie(HttpClient *client, const char *set_cookie);

}  // namespace wssvc
