// Status reasons, MIME types and dates of a response.
#include "webserver/core/http_status.h"

#include <cstdio>
#include <cstring>

#include "webserver/core/http_request.h"
#include "webserver/core/ospath.h"

namespace wscore {

namespace {

struct StatusRow {
  int code;
  const char *reason;
};

// Rows 410 to 414 carry the texts RFC 2616 gives to 411 to 415; pages rely on 413 meaning a
// request element that is too long.
constexpr StatusRow STATUS[] = {
    {100, "Continue"},
    {101, "Switching Protocol"},
    {200, "Ok"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Length Required"},
    {411, "Precondition Failed"},
    {412, "Request Entity Too Large"},
    {413, "Request Uri Too Large"},
    {414, "Unsupported Media Type"},
    {450, "Kaz Login Required"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service unavailable"},
    {504, "Gateway Timeout"},
    {505, "Version Not Supported"},
    {510, "Not Extended"},
};

// Indexed by code / 100 for 1 to 5; entry 0 also serves every code outside those classes.
constexpr const char *CLASSES[] = {"Reserved",    "Informational", "Success",
                                   "Redirection", "Client Error",  "Server Error"};

struct MimeRow {
  const char *extension;
  const char *type;
  uint32_t mode;
};

// Rows are tried in order and match when the file's extension begins with the row's text. So
// ".html" already stops at the ".htm" row, which gives the same result; a longer extension that
// needs its own type must stand before its shorter prefix.
constexpr MimeRow MIME[] = {
    {".txt", "text/plain", TRANSFER_TEXT},
    {".htm", "text/html", TRANSFER_TEXT},
    {".html", "text/html", TRANSFER_TEXT},
    {".jar", "image/jar", TRANSFER_BINARY},
    {".gif", "image/gif", TRANSFER_BINARY},
    {".jpg", "image/jpeg", TRANSFER_BINARY},
    {".idi", "application/x-survey-idi", TRANSFER_BINARY},
    {".cgi", "application/octet-stream", TRANSFER_BINARY},
    {".exe", "application/octet-stream", TRANSFER_BINARY},
    {".dll", "application/octet-stream", TRANSFER_BINARY},
    {".doc", "application/msword", TRANSFER_BINARY},
    {".xls", "application/vnd.ms-excel", TRANSFER_BINARY},
    {".ppt", "application/vnd.ms-powerpoint", TRANSFER_BINARY},
    {".pdf", "application/pdf", TRANSFER_BINARY},
};

constexpr const char *DAYS[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                "Thursday", "Friday", "Saturday"};
constexpr const char *MONTHS[] = {"January",   "February", "March",    "April",
                                  "May",       "June",     "July",     "August",
                                  "September", "October",  "November", "December"};

// Thread-local so that a code outside the table can be returned without a caller's buffer.
thread_local char class_text[STATUS_TEXT_MAX];

// Only the weekday and the month are checked, because these two index the name tables; a value out
// of range would read past their ends.
bool valid(const struct tm *t) {
  return t && t->tm_wday >= 0 && t->tm_wday < 7 && t->tm_mon >= 0 && t->tm_mon < 12;
}

}  // namespace

// With a buffer the result is that buffer. Without one it is either a constant from the table,
// which stays valid, or the thread's own class_text, which the next unlisted code on the same
// thread overwrites.
const char *GetHttpStatusText(int code, char *buffer) {
  const char *reason = nullptr;
  for (const StatusRow &row : STATUS) {
    if (row.code == code) {
      reason = row.reason;
      break;
    }
  }
  if (!reason) {
    // For 299 the class is 2, giving "Status Code Class, Success, Code 299"; 600 gives class 6,
    // which is outside the list and becomes "Reserved". Even the longest such text stays below
    // STATUS_TEXT_MAX.
    int cls = code / 100;
    snprintf(class_text, sizeof class_text, "Status Code Class, %s, Code %d",
             cls >= 1 && cls <= 5 ? CLASSES[cls] : CLASSES[0], code);
    reason = class_text;
  }
  if (buffer) snprintf(buffer, STATUS_TEXT_MAX, "%s", reason);
  return buffer ? buffer : reason;
}

MimeType LookupMimeType(const char *file_name) {
  const char *dot = file_name ? strrchr(file_name, '.') : nullptr;
  // The last dot counts only when no slash follows it. In "/a.b/readme" the dot belongs to a
  // directory, so the file has no extension and gets the default type.
  if (dot && !strchr(dot, '/')) {
    for (const MimeRow &row : MIME) {
      if (OSStrnicmp(dot, row.extension, static_cast<int>(strlen(row.extension))) == 0 &&
          strlen(dot) >= strlen(row.extension))
        return {row.type, row.mode};
    }
  }
  // TRANSFER_NONE lets the caller tell this default from a real ".htm" match, which has the same
  // type but TRANSFER_TEXT.
  return {"text/html", TRANSFER_NONE};
}

char *FormatHttpDate(const struct tm *t, char *buffer, size_t size) {
  if (!buffer || size == 0) return buffer;
  // A null or out-of-range time yields an empty string, so the buffer is terminated either way.
  if (!valid(t)) {
    buffer[0] = '\0';
    return buffer;
  }
  // The precision of 3 cuts the full names to the short forms HTTP dates use: "Sunday" becomes
  // "Sun" and "November" becomes "Nov". tm_year counts from 1900, so 94 is printed as 1994. The
  // time is not converted, so the caller must pass UTC for the GMT suffix to be true.
  snprintf(buffer, size, "%.3s, %02d %.3s %04d %02d:%02d:%02d GMT", DAYS[t->tm_wday], t->tm_mday,
           MONTHS[t->tm_mon], t->tm_year + 1900, t->tm_hour, t->tm_min, t->tm_sec);
  return buffer;
}

char *GetHttpDateNow(char *buffer, size_t size) {
  time_t now = time(nullptr);
  struct tm t {};
  // gmtime_r fills the local struct, where gmtime would use one shared by all threads, and it
  // gives the UTC fields that the GMT suffix promises.
  gmtime_r(&now, &t);
  return FormatHttpDate(&t, buffer, size);
}

char *FormatDisplayDate(const struct tm *t, char *buffer, size_t size) {
  if (!buffer || size == 0) return buffer;
  if (!valid(t)) {
    buffer[0] = '\0';
    return buffer;
  }
  // The 12-hour clock has no hour 0: 0 becomes 12 AM, 12 stays 12 PM and 13 becomes 01 PM.
  int hour = t->tm_hour % 12;
  snprintf(buffer, size, "%s %02d, %04d %02d:%02d:%02d %s", MONTHS[t->tm_mon], t->tm_mday,
           t->tm_year + 1900, hour == 0 ? 12 : hour, t->tm_min, t->tm_sec,
           t->tm_hour < 12 ? "AM" : "PM");
  return buffer;
}

}  // namespace wscore
