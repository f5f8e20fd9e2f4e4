/*
 * Exercises the helpers that read request text: method matching, blank skipping, substring search,
 * Base64, date rewriting and language choice. The tests share no state and can run in any order.
 * Input that is not accepted sits in the same tables as good input, because each helper signals it
 * differently: METHOD_NONE, a null pointer, -1, the unchanged text or the fallback language.
 */
#include "webserver/core/http_text.h"

#include <gtest/gtest.h>

#include <string>

#include "webserver/core/http_request.h"

namespace {

using namespace wscore;

// The blank after the method is part of the match, which is why both "GETX /a" and a bare "GET"
// fail. The reported name is the upper-case form, whatever the client sent.
TEST(HttpText, MethodEntriesIgnoreCaseAndNeedTheirBlank) {
  struct Case {
    const char *line;
    uint32_t code;
    const char *name;
  } cases[] = {
      {"GET / HTTP/1.0", METHOD_GET, "GET"},
      {"get /a.htm HTTP/1.0", METHOD_GET, "GET"},
      {"POST /f HTTP/1.0", METHOD_POST, "POST"},
      {"HEAD /x HTTP/1.0", METHOD_HEAD, "HEAD"},
      {"PUT /x HTTP/1.0", METHOD_PUT, "PUT"},
      {"Options * HTTP/1.0", METHOD_OPTIONS, "OPTIONS"},
      {"M-GET /x HTTP/1.1", METHOD_MGET, "M-GET"},
      {"m-post /x HTTP/1.1", METHOD_MPOST, "M-POST"},
      {"GETX /a HTTP/1.0", METHOD_NONE, ""},
      {"GET", METHOD_NONE, ""},
      {"DELETE /a HTTP/1.0", METHOD_NONE, ""},
      {"", METHOD_NONE, ""},
  };
  for (const Case &c : cases) {
    // Reset for each row, so a row without a match cannot pass or fail on the name left by the row
    // before.
    const char *name = "";
    EXPECT_EQ(MatchHttpMethod(c.line, &name, nullptr), c.code) << c.line;
    EXPECT_STREQ(name, c.name) << c.line;
  }
}

TEST(HttpText, WhiteSpaceAndSubStrings) {
  EXPECT_STREQ(SkipWhiteSpace(" \t\r\n\v\fx y"), "x y");
  EXPECT_STREQ(SkipWhiteSpace(""), "");
  const char *text = "aaab";
  // The attempt at index 0 fails on its third character, and the search has to resume at index 1;
  // skipping past the characters already compared would miss the match. The last argument selects
  // the comparison: 0 is exact, 1 ignores case.
  EXPECT_EQ(FindSubString(text, "aab", 0), text + 1);
  EXPECT_STREQ(FindSubString("xAaB", "aab", 1), "AaB");
  EXPECT_EQ(FindSubString("xAaB", "aab", 0), nullptr);
  // An empty pattern finds nothing here, unlike strstr, which would return the start of the text.
  EXPECT_EQ(FindSubString("abc", "", 1), nullptr);
  EXPECT_EQ(FindSubString(nullptr, "a", 1), nullptr);
  EXPECT_EQ(FindSubString("abc", nullptr, 1), nullptr);
  EXPECT_EQ(FindSubString("ab", "abc", 1), nullptr);
}

TEST(HttpText, Base64FollowsItsPaddingRules) {
  struct Case {
    const char *in;
    int length;
    std::string out;
  } cases[] = {
      {"dXNlcjpwYXNz", 9, "user:pass"},
      {"YWRtaW46", 6, "admin:"},
      {"YQ==", 1, "a"},
      {"YWI=", 2, "ab"},
      {"YWJj", 3, "abc"},
      {"YWJjZA", 3, "abc"},  // cut to whole groups of four
      {"", 0, ""},
      {"=AAA", -1, ""},  // '=' among the first two characters of a group
      {"Y=AA", -1, ""},
      {"YWJj=AAA", -1, ""},
      {"Y!Jj", 3, std::string("`\x02\x63", 3)},  // outside the alphabet counts as 0
  };
  // Worked row "Y!Jj": the values are 24, 0, 9 and 35, which pack into 24*4 = 0x60, 9/4 = 0x02 and
  // 1*64 + 35 = 0x63.
  for (const Case &c : cases) {
    char buf[64];
    int n = DecodeBase64(c.in, buf, sizeof buf);
    EXPECT_EQ(n, c.length) << c.in;
    if (n >= 0) {
      EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), c.out) << c.in;
      // The returned length leaves out the terminator, so a buffer needs one byte more than the
      // data.
      EXPECT_EQ(buf[n], '\0');
    }
  }
  char small[4];
  EXPECT_EQ(DecodeBase64("YWJjZGVm", small, sizeof small), -1);  // six bytes and a NUL do not fit
  // Three bytes and the NUL fill the four-byte buffer exactly.
  EXPECT_EQ(DecodeBase64("YWJj", small, sizeof small), 3);
}

TEST(HttpText, IfModifiedSinceInItsThreeFormsBecomesRfc1123) {
  struct Case {
    const char *in;
    const char *out;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMT"},
      {"Sunday, 06-Nov-94 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMT"},
      {"Sun Nov  6 08:49:37 1994", "Sun, 06 Nov 1994 08:49:37 GMT"},
      {"Sun Nov 16 08:49:37 1994", "Sun, 16 Nov 1994 08:49:37 GMT"},
      {"Sun Nov  6 08:49:37 1994; x", "Sun, 06 Nov 1994 08:49:37 GMT; x"},
      {"Thursday, 06-Nov-69 08:49:37 GMT", "Thu, 06 Nov 2069 08:49:37 GMT"},
      {"Thursday, 06-Nov-70 08:49:37 GMT", "Thu, 06 Nov 1970 08:49:37 GMT"},
      {"Sunday, 06 Nov 94 08:49:37 GMT", "Sunday, 06 Nov 94 08:49:37 GMT"},  // separators missing
      {"Sun Nov  6 08-49-37 1994", "Sun Nov  6 08-49-37 1994"},              // no ':' where needed
      {"Sun Nov 6", "Sun Nov 6"},
      {"garbage", "garbage"},
      {"", ""},
  };
  // Two-digit years turn at 70: 69 becomes 2069 and 70 becomes 1970. The weekday is shortened from
  // the input and not calculated, since 6 November 1970 was a Friday yet the row keeps Thu. Text
  // after the date survives, and a form that does not parse is copied as it is.
  for (const Case &c : cases) {
    char out[IMS_TEXT_MAX];
    EXPECT_STREQ(NormalizeIfModifiedSince(c.in, out, sizeof out), c.out) << c.in;
  }
  // The same date is rewritten when it stands alone, but with this tail, 210 characters in all,
  // the text is passed through whole.
  std::string longer = "Sunday, 06-Nov-94 08:49:37 GMT" + std::string(180, 'x');
  char out[IMS_TEXT_MAX];
  EXPECT_EQ(NormalizeIfModifiedSince(longer.c_str(), out, sizeof out), longer);
}

TEST(HttpText, AcceptLanguageKeepsTheDefaultWhenListed) {
  struct Case {
    const char *value;
    const char *fallback;
    const char *chosen;
  } cases[] = {
      {"de-ch;q=0.5, en", "ENG", "ENG"}, {"xx, fr", "ENG", "FRE"},
      {"fr-CA,de", "ENG", "FRE"},        {"ja", "ENG", "jpn"},
      {"en-us", "jpn", "ENG"},           {"es-do, ja", "jpn", "jpn"},
      {"xx, yy", "ENG", "ENG"},          {"", "ENG", "ENG"},
      {"EN-GB", "FRE", "ENG"},           {"en-", "FRE", "FRE"},  // whole-length comparison only
      {"sv-fi;q=1,da", "ENG", "SE"},
  };
  // The fallback wins wherever it stands in the list, so "de-ch;q=0.5, en" with ENG gives ENG;
  // otherwise the first known tag decides. The q weights do not change the order.
  for (const Case &c : cases)
    EXPECT_STREQ(ChooseLanguage(c.value, c.fallback), c.chosen) << c.value;
  EXPECT_STREQ(LanguageCodeForTag("nl-be", 5), "NL");
  EXPECT_EQ(LanguageCodeForTag("nl-b", 4), nullptr);
}

}  // namespace
