// Raw request heads against the request record and its server variables.
#include "webserver/core/http_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/webserver/core/http_fixture.h"
#include "tests/webserver/core/support.h"
#include "webserver/core/debug.h"
#include "webserver/core/http_request.h"

namespace {

using namespace wscore;
using httptest::HttpFixture;

// An unset variable and an unknown name both come back as an empty string, so comparing with ""
// covers either.
std::string var(WBSORequest *r, const char *name) { return LookupServerVariable(r, name); }
// Building a std::string from a null pointer is undefined, so null becomes a visible marker and
// the comparison fails with readable output.
std::string text(const char *s) { return s ? s : "<null>"; }

struct Expect {
  const char *raw;
  uint32_t method;
  const char *url;
  std::vector<std::pair<const char *, const char *>> vars;  // name, value ("" = unset)
};

// The cases pin where a URL is split. For GET, /script/tool.dll/info leaves /info, and
// /SCRIPT/t.CGI leaves nothing, as the match ignores case. /script/x.htm loses only /script, while
// /scripts/a.htm is left whole because the prefix must be a full path segment. HEAD keeps the
// complete path and leaves PATH_INFO unset.
TEST(HttpParse, RequestLinesFillUrlQueryPathAndVersion) {
  const Expect cases[] = {
      {"GET /a?x=1&y=2 HTTP/1.0\r\n\r\n",
       METHOD_GET,
       "/a",
       {{"QUERY_STRING", "x=1&y=2"}, {"REQUEST_METHOD", "GET"}, {"PATH_INFO", "/a"}}},
      {"get /a.htm HTTP/1.0\n\n",
       METHOD_GET,
       "/a.htm",
       {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", ""}}},
      {"\r\n\n\r\nGET /skip HTTP/1.0\r\n\r\n", METHOD_GET, "/skip", {{"PATH_INFO", "/skip"}}},
      {"GET /script/tool.dll/info HTTP/1.0\r\n\r\n", METHOD_GET, "/info", {{"PATH_INFO", "/info"}}},
      {"GET /SCRIPT/t.CGI HTTP/1.0\r\n\r\n", METHOD_GET, "", {{"PATH_INFO", ""}}},
      {"HEAD /script/tool.dll/info HTTP/1.0\r\n\r\n",
       METHOD_HEAD,
       "/script/tool.dll/info",
       {{"PATH_INFO", ""}, {"REQUEST_METHOD", "HEAD"}}},
      {"GET /scripts/a.htm HTTP/1.0\r\n\r\n",
       METHOD_GET,
       "/scripts/a.htm",
       {{"PATH_INFO", "/scripts/a.htm"}}},
      {"GET /script/x.htm HTTP/1.0\r\n\r\n", METHOD_GET, "/x.htm", {}},
      {"POST /form?id=3 HTTP/1.0\r\n\r\n", METHOD_POST, "/form", {{"QUERY_STRING", "id=3"}}},
      {"PUT /up HTTP/1.0\r\n\r\n",
       METHOD_PUT,
       "/up",
       {{"PATH_INFO", ""}, {"REQUEST_METHOD", "PUT"}}},
      {"OPTIONS * HTTP/1.0\r\n\r\n", METHOD_OPTIONS, "*", {{"PATH_INFO", "*"}}},
      {"M-GET /m HTTP/1.1\r\n\r\n", METHOD_MGET, "/m", {{"REQUEST_METHOD", "M-GET"}}},
      {"M-POST /m HTTP/1.1\r\n\r\n", METHOD_MPOST, "/m", {{"REQUEST_METHOD", "M-POST"}}},
  };
  for (const Expect &c : cases) {
    // Each case gets its own fixture, so no field or variable can carry over from the request
    // before.
    HttpFixture f;
    f.parse(c.raw);
    WBSORequest *r = f.req();
    EXPECT_EQ(r->Http.Method, c.method) << c.raw;
    EXPECT_EQ(text(r->Url), c.url) << c.raw;
    for (auto [name, value] : c.vars) EXPECT_EQ(var(r, name), value) << c.raw << " " << name;
  }
}

TEST(HttpParse, QueryOfAGetIsItsBodyAndScriptNameIsKept) {
  HttpFixture f;
  f.parse("GET /a?x=1&y=2 HTTP/1.0\r\n\r\n");
  WBSORequest *r = f.req();
  EXPECT_EQ(text(r->Http.Body), "x=1&y=2");
  // The length is one more than the seven characters of x=1&y=2.
  EXPECT_EQ(r->Http.ContentLength, 8);
  EXPECT_EQ(r->Http.MajorVersion, 1u);
  EXPECT_EQ(r->Http.MinorVersion, 0u);
  EXPECT_EQ(text(r->Http.RequestLine), "GET /a?x=1&y=2 HTTP/1.0");

  HttpFixture g;
  g.parse("GET /script/tool.dll/info HTTP/1.1\r\n\r\n");
  // The script path is split in two: /tool.dll is kept here without the /script prefix, and /info
  // becomes the Url.
  EXPECT_EQ(text(g.req()->Http.ScriptName), "/tool.dll");
  EXPECT_EQ(g.req()->Http.MinorVersion, 1u);

  HttpFixture p;
  p.parse("POST /f?a=b HTTP/1.0\r\n\r\n");
  // The query of a POST has a field of its own. Body belongs to the posted bytes, and with none
  // sent it stays null.
  EXPECT_EQ(text(p.req()->Http.PostQuery), "a=b");
  EXPECT_EQ(p.req()->Http.Body, nullptr);
}

// Anything that is not upper-case HTTP/ with a major and a minor number gives 0.0, and so does a
// number too large to hold, where a wrapped value could pass for a real version. 2.0 is recorded
// as received, not cut down to 1.x.
TEST(HttpParse, VersionForms) {
  struct Case {
    const char *raw;
    uint32_t major, minor;
  } cases[] = {
      {"GET / HTTP/1.0\r\n\r\n", 1, 0}, {"GET / HTTP/1.1\r\n\r\n", 1, 1},
      {"GET / HTTP/2.0\r\n\r\n", 2, 0}, {"GET / http/1.0\r\n\r\n", 0, 0},
      {"GET / HTTP/x\r\n\r\n", 0, 0},   {"GET / HTTP/1\r\n\r\n", 0, 0},
      {"GET /\r\n\r\n", 0, 0},          {"GET / HTTP/99999999999999999999.1\r\n\r\n", 0, 0},
  };
  for (const auto &c : cases) {
    HttpFixture f;
    f.parse(c.raw);
    EXPECT_EQ(f.req()->Http.MajorVersion, c.major) << c.raw;
    EXPECT_EQ(f.req()->Http.MinorVersion, c.minor) << c.raw;
  }
}

TEST(HttpParse, HeadersFillTheKnownFieldsAndAllHttp) {
  HttpFixture f;
  f.parse(
      "POST /p HTTP/1.0\r\n"
      "content-LENGTH:  4\r\n"
      "Cookie: a=1\r\n"
      "cookie:b=2\r\n"
      "Authorization: Basic dXNlcjpwYXNz\r\n"
      "Content-Type: text/plain\r\n"
      "Connection: keep-alive\r\n"
      "Veltra-WBEM-UserName: " +
      std::string(40, 'u') +
      "\r\n"
      "Veltra-WBEM-AccountName: acct\r\n"
      "Veltra-WBEM-Flags: 7\r\n"
      "Veltra-HTTPServerVersion: 2109439\r\n"
      "File-Redirect: 0\r\n"
      "User-Agent: test/1.0\r\n"
      "Accept-Language: de, en\r\n"
      "NoColonHere\r\n"
      "\r\n"
      "body");
  WBSORequest *r = f.req();
  const HttpRequestFields &h = r->Http;
  EXPECT_EQ(h.ContentLength, 4);
  EXPECT_EQ(var(r, "CONTENT_LENGTH"), "  4");  // as received, leading blanks kept
  // The field holds only the last Cookie line, while the server variable below collects both,
  // joined by a newline.
  EXPECT_EQ(text(h.Cookie), "b=2");
  EXPECT_EQ(var(r, "HTTP_COOKIE"), "a=1\nb=2");
  EXPECT_EQ(text(h.Credentials), "user:pass");
  EXPECT_EQ(text(h.ContentType), "text/plain");
  EXPECT_EQ(var(r, "CONTENT_TYPE"), "text/plain");
  EXPECT_EQ(r->KeepAlive, 1);
  // The header carries 40 characters and the field keeps the first 32.
  EXPECT_EQ(std::string(h.ForwardedUser), std::string(32, 'u'));
  EXPECT_STREQ(h.ForwardedAccount, "acct");
  // The parser sets the top bit on the number it received, so a comparison with the plain 2109439
  // would fail.
  EXPECT_EQ(h.PeerVersion, 0x80000000u | 2109439u);
  EXPECT_EQ(var(r, "USER_AGENT"), "test/1.0");
  std::string all = var(r, "ALL_HTTP");
  // In ALL_HTTP a name gets the HTTP_ prefix, upper case and underscores for dashes, while its
  // value stays as sent.
  EXPECT_NE(all.find("HTTP_ACCEPT_LANGUAGE: de, en"), std::string::npos) << all;
  EXPECT_NE(all.find("HTTP_VELTRA_WBEM_FLAGS: 7"), std::string::npos);
  EXPECT_NE(all.find("HTTP_CONTENT_LENGTH:  4\n"), std::string::npos);
  // A line without a colon still shows up in ALL_HTTP, although the header table below leaves it
  // out.
  EXPECT_NE(all.find("HTTP_NOCOLONHERE"), std::string::npos);
  // Lines are appended in the order received, so the first header sent takes up the first 24
  // characters.
  EXPECT_EQ(all.substr(0, 24), "HTTP_CONTENT_LENGTH:  4\n");

  // The header table keeps names and values as received, without the line that has no colon.
  std::vector<std::pair<std::string, std::string>> table;
  for (HttpHeader *x = h.Headers; x; x = x->next) table.emplace_back(x->Name, x->Value);
  // Fourteen lines follow the request line. NoColonHere is dropped, and the two cookie lines count
  // separately, which leaves 13.
  ASSERT_EQ(table.size(), 13u);
  EXPECT_EQ(table[0], (std::pair<std::string, std::string>{"content-LENGTH", "  4"}));
  EXPECT_EQ(table[2], (std::pair<std::string, std::string>{"cookie", "b=2"}));
  EXPECT_EQ(table.back().first, "Accept-Language");

  // The body arrived whole.
  EXPECT_EQ(std::string(h.Body, h.BodyLength), "body");
}

TEST(HttpParse, HeaderPrefixesAndMethodDependentVariables) {
  HttpFixture f;
  f.parse(
      "GET /g HTTP/1.0\r\n"
      "Content-type: text/html\r\n"
      "Content-length: 99\r\n"
      "Content-lengthy: 5\r\n"
      "Authorization: Digest abc\r\n"
      "Connection: close\r\n"
      "\r\n");
  WBSORequest *r = f.req();
  EXPECT_EQ(text(r->Http.ContentType), "text/html");
  EXPECT_EQ(var(r, "CONTENT_TYPE"), "");  // only posts set it
  EXPECT_EQ(var(r, "CONTENT_LENGTH"), "");
  // The value is still 99 after Content-lengthy: 5, so a header name that merely starts with
  // Content-length does not overwrite the length.
  EXPECT_EQ(r->Http.ContentLength, 99);
  EXPECT_EQ(r->Http.Credentials, nullptr);  // not Basic
  EXPECT_EQ(r->KeepAlive, 0);
}

TEST(HttpParse, IfModifiedSinceIsNormalised) {
  // These are the three date forms HTTP allows: the fixed-length one, the older one with a
  // two-digit year, and that of asctime. All must end up as the same text, with 94 read as 1994
  // and the extra blanks before the value skipped.
  const char *forms[] = {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                         "Sun Nov  6 08:49:37 1994"};
  for (const char *form : forms) {
    HttpFixture f;
    f.parse(std::string("GET / HTTP/1.0\r\nIf-Modified-Since:   ") + form + "\r\n\r\n");
    EXPECT_EQ(text(f.req()->Http.IfModifiedSince), "Sun, 06 Nov 1994 08:49:37 GMT") << form;
  }
}

TEST(HttpParse, ServerVariablesMatchByPrefixAndAppendOrReplace) {
  HttpFixture f;
  // No head is parsed in this test, so the variable table has to be set up by hand before the
  // first put.
  CopyServerVariables(f.req());
  WBSORequest *r = f.req();
  // The last argument chooses between replacing (1) and appending (0). The short lower-case name
  // finds QUERY_STRING because names match by prefix and without regard to case.
  EXPECT_EQ(VltWbsoPutServerVariable(r, "query", "", "a=1", 1), 1);
  EXPECT_EQ(var(r, "QUERY_STRING"), "a=1");
  EXPECT_EQ(var(r, "Query"), "a=1");
  // Putting the value that is already there changes nothing and is reported as 0.
  EXPECT_EQ(VltWbsoPutServerVariable(r, "QUERY_STRING", "", "a=1", 1), 0);  // same value
  EXPECT_EQ(VltWbsoPutServerVariable(r, "QUERY_STRING", "", "b", 0), 1);
  // Appending puts a newline between the old value and the new one.
  EXPECT_EQ(var(r, "QUERY_STRING"), "a=1\nb");
  EXPECT_EQ(VltWbsoPutServerVariable(r, "NO_SUCH", "", "x", 1), 1);
  // Only the part before the colon is rewritten to upper case and underscores. Mixed-Case behind
  // it is left alone.
  EXPECT_EQ(VltWbsoPutServerVariable(r, "ALL_HTTP", "HTTP_", "x-Custom-Name: Mixed-Case", 0), 1);
  EXPECT_EQ(var(r, "ALL_HTTP"), "HTTP_X_CUSTOM_NAME: Mixed-Case");
  EXPECT_EQ(var(r, "REMOTE_USER"), "");  // never filled
  EXPECT_EQ(var(r, "NO_SUCH"), "");
  int rows = 0;
  // The table ends with a row whose Name is null, and the count leaves that row out.
  for (ServerVariable *v = r->Http.Variables; v->Name; v++) rows++;
  EXPECT_EQ(rows, SERVER_VARIABLE_COUNT);
  // The two fixed positions pin the order of the rows, so a row inserted before HTTP_REFERER shows
  // up here.
  EXPECT_STREQ(r->Http.Variables[0].Name, "ALL_HTTP");
  EXPECT_STREQ(r->Http.Variables[23].Name, "HTTP_REFERER");
}

// An unknown code is passed over: "xx, fr" gives FRE. The same header gives ENG when the extension
// argument is false, and EXTENSION_ALWAYS_ENG overrides even a plain "fr". The comparison is
// case-sensitive, so jpn really is expected in lower case.
TEST(HttpParse, LanguageOfTheRequest) {
  struct Case {
    const char *accept;  // null: no header
    bool extension;
    uint32_t flags;
    const char *language;
  } cases[] = {
      {"de-ch;q=0.5, en", true, 0, "ENG"}, {"xx, fr", true, 0, "FRE"},
      {"xx, fr", false, 0, "ENG"},         {"fr", true, EXTENSION_ALWAYS_ENG, "ENG"},
      {nullptr, true, 0, "ENG"},           {"ja", true, 0, "jpn"},
  };
  for (const Case &c : cases) {
    HttpFixture f;
    std::string raw = "GET / HTTP/1.0\r\n";
    // A null accept leaves the line out altogether, which is a different case from an empty
    // header.
    if (c.accept) raw += std::string("accept-language: ") + c.accept + "\r\n";
    f.parse(raw + "\r\n");
    GetRequestLanguage(f.req(), c.extension, c.flags);
    EXPECT_STREQ(f.req()->Http.Language, c.language) << (c.accept ? c.accept : "none");
  }
}

TEST(HttpParse, CookieSearchIgnoresCase) {
  HttpFixture f;
  f.parse("GET / HTTP/1.0\r\nCookie: Veltra-WBSD=ABC; x=1\r\n\r\n");
  // The result points at the match and runs on to the end of the header, further cookies included,
  // so a caller has to cut the value at the semicolon itself.
  EXPECT_STREQ(FindRequestCookie("veltra-wbsd=", f.req()), "Veltra-WBSD=ABC; x=1");
  EXPECT_EQ(FindRequestCookie("other=", f.req()), nullptr);
}

TEST(HttpParse, CredentialsNeverReachTheDebugOutput) {
  HttpFixture f;
  std::string path = wscoretest::open_debug_file(f.root());
  // The categories must be on before the parse, or there would be no output to search.
  wscoretest::set_categories(DEBUG_HTTP | DEBUG_HTTPSUMMARY | DEBUG_SOCKET);
  f.parse(
      "GET /x HTTP/1.0\r\nAuthorization: Basic dXNlcjpwYXNz\r\nCookie: Veltra-WBSD=SECRET\r\n\r\n");
  // This proves the credentials were really decoded, so their absence from the output below means
  // something.
  EXPECT_STREQ(f.req()->Http.Credentials, "user:pass");
  DebugOff();
  std::string text = wscoretest::debug_text(path);
  // Without this check an empty debug file would satisfy the three searches that follow.
  EXPECT_NE(text.find("ParseHttpHeader["), std::string::npos) << text;
  // The encoded form, the decoded form and the cookie value are searched for one by one, as hiding
  // one does not hide the others.
  EXPECT_EQ(text.find("dXNlcjpwYXNz"), std::string::npos) << text;
  EXPECT_EQ(text.find("user:pass"), std::string::npos);
  EXPECT_EQ(text.find("SECRET"), std::string::npos);
}

}  // namespace
