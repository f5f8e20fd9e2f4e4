/*
 * Pins down the status texts, the MIME lookup and the two date formats by comparing whole strings.
 * The first two tests are tables run through a loop, so a new case is one more row. The date test
 * reuses one struct tm and one buffer, changing a single field before each call, so the order of
 * its steps matters.
 */
#include "webserver/core/http_status.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "webserver/core/http_request.h"

namespace {

using namespace wscore;

TEST(HttpStatus, ReasonTextsAndClassTexts) {
  struct Case {
    int code;
    const char *reason;
  } cases[] = {
      {200, "Ok"},
      {304, "Not Modified"},
      {405, "Method Not Allowed"},
      {410, "Length Required"},
      {412, "Request Entity Too Large"},
      {413, "Request Uri Too Large"},
      {414, "Unsupported Media Type"},
      {450, "Kaz Login Required"},
      {503, "Service unavailable"},
      {510, "Not Extended"},
      {415, "Status Code Class, Client Error, Code 415"},
      {299, "Status Code Class, Success, Code 299"},
      {150, "Status Code Class, Informational, Code 150"},
      {399, "Status Code Class, Redirection, Code 399"},
      {599, "Status Code Class, Server Error, Code 599"},
      {999, "Status Code Class, Reserved, Code 999"},
      {42, "Status Code Class, Reserved, Code 42"},
      {-200, "Status Code Class, Reserved, Code -200"},
  };
  // A code without a text of its own is described by its hundreds, so 415 becomes Client Error;
  // codes outside 100 to 599, negative ones included, come out as Reserved.
  for (const Case &c : cases) {
    char buf[STATUS_TEXT_MAX] = "";
    EXPECT_STREQ(GetHttpStatusText(c.code, buf), c.reason) << c.code;
    EXPECT_STREQ(buf, c.reason);
    // The buffer is optional: even a composed text such as the one for 599 must come back complete
    // without it.
    EXPECT_STREQ(GetHttpStatusText(c.code, nullptr), c.reason);
  }
}

TEST(HttpStatus, MimeTypesByExtension) {
  struct Case {
    const char *file;
    const char *type;
    uint32_t mode;
  } cases[] = {
      {"/a/readme.txt", "text/plain", TRANSFER_TEXT},
      {"/a/x.HTM", "text/html", TRANSFER_TEXT},
      {"x.html", "text/html", TRANSFER_TEXT},
      {"x.jar", "image/jar", TRANSFER_BINARY},
      {"logo.GIF", "image/gif", TRANSFER_BINARY},
      {"p.jpg", "image/jpeg", TRANSFER_BINARY},
      {"s.idi", "application/x-survey-idi", TRANSFER_BINARY},
      {"t.exe", "application/octet-stream", TRANSFER_BINARY},
      {"t.dll", "application/octet-stream", TRANSFER_BINARY},
      {"t.cgi", "application/octet-stream", TRANSFER_BINARY},
      {"d.doc", "application/msword", TRANSFER_BINARY},
      {"d.xls", "application/vnd.ms-excel", TRANSFER_BINARY},
      {"d.ppt", "application/vnd.ms-powerpoint", TRANSFER_BINARY},
      {"d.pdf", "application/pdf", TRANSFER_BINARY},
      {"x.png", "text/html", TRANSFER_NONE},
      {"noext", "text/html", TRANSFER_NONE},
      {"/dir.gif/file", "text/html", TRANSFER_NONE},
  };
  // Extensions match in either case, and only in the last path segment, so "/dir.gif/file" has
  // none. An unknown extension also yields text/html; only TRANSFER_NONE tells x.png from x.html.
  for (const Case &c : cases) {
    MimeType m = LookupMimeType(c.file);
    EXPECT_STREQ(m.type, c.type) << c.file;
    EXPECT_EQ(m.mode, c.mode) << c.file;
  }
}

TEST(HttpStatus, DatesAreEnglishWhateverTheLocale) {
  setenv("LANG", "de_DE.UTF-8", 1);
  setlocale(LC_ALL, "");  // may fall back to C when the locale is not installed
  struct tm t {};
  // struct tm counts years from 1900 and months from 0, so 94 and 10 mean November 1994.
  t.tm_year = 94;
  t.tm_mon = 10;
  t.tm_mday = 6;
  t.tm_wday = 0;
  t.tm_hour = 8;
  t.tm_min = 49;
  t.tm_sec = 37;
  char buf[HTTP_DATE_MAX];
  EXPECT_STREQ(FormatHttpDate(&t, buf, sizeof buf), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_STREQ(FormatDisplayDate(&t, buf, sizeof buf), "November 06, 1994 08:49:37 AM");
  // On the twelve-hour clock hour 0 shows as 12 AM, and 23 as 23 - 12 = 11 PM.
  t.tm_hour = 0;
  EXPECT_STREQ(FormatDisplayDate(&t, buf, sizeof buf), "November 06, 1994 12:49:37 AM");
  t.tm_hour = 23;
  EXPECT_STREQ(FormatDisplayDate(&t, buf, sizeof buf), "November 06, 1994 11:49:37 PM");
  t.tm_mon = 12;  // out of range: nothing is written
  EXPECT_STREQ(FormatHttpDate(&t, buf, sizeof buf), "");
  // The locale belongs to the whole process, so it is put back for the tests that run later.
  setlocale(LC_ALL, "C");

  std::string now = GetHttpDateNow(buf, sizeof buf);
  // "Sun, 06 Nov 1994 08:49:37 GMT" has 29 characters, with the zone starting at index 25.
  EXPECT_EQ(now.size(), 29u);
  EXPECT_EQ(now.substr(25), " GMT");
}

}  // namespace
