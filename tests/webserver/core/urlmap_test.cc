// Mapping URLs to files below an extension's directory.
#include <string>

#include "tests/webserver/core/isapi_fixture.h"
#include "webserver/core/dispatch.h"
#include "webserver/core/http_parse.h"

namespace {

using isapitest::IsapiFixture;
using wscore::IsapiECB;

struct Mapped {
  std::string translated, mapped;
  uint32_t result;
};

// Sends one GET through the fixture and copies what the extension callback sees. The copies are
// taken inside the callback, while the request is being served; a null MappedUrl becomes an empty
// string.
Mapped map(IsapiFixture &f, const std::string &url) {
  Mapped m;
  f.run("GET " + url + " HTTP/1.0\r\n\r\n", [&](IsapiECB *ecb) {
    m.translated = ecb->lpszPathTranslated;
    m.mapped = ecb->ConnID->Http.MappedUrl ? ecb->ConnID->Http.MappedUrl : "";
    m.result = ecb->ConnID->Result;
    return 1u;
  });
  return m;
}

TEST(UrlMap, DefaultDocumentsInTheirOrder) {
  // The files are created below the root; translated and mapped are the expected results. A lone
  // index.frm gives a translated path ending in index.htm but a mapped URL ending in index.frm.
  // The .htm file wins over its .frm twin, the default page over index, and with no file at all
  // default.htm is the answer.
  struct Case {
    std::vector<std::string> files;
    const char *url, *translated, *mapped;
  } cases[] = {
      {{"d/index.frm"}, "/x/d/", "/d/index.htm", "/d/index.frm"},
      {{"d/index.frm", "d/index.htm"}, "/x/d/", "/d/index.htm", "/d/index.htm"},
      {{"d/default.frm", "d/index.htm"}, "/x/d/", "/d/default.htm", "/d/default.frm"},
      {{"d/default.htm", "d/default.frm"}, "/x/d/", "/d/default.htm", "/d/default.htm"},
      {{}, "/x/d/", "/d/default.htm", "/d/default.htm"},
      {{"index.htm"}, "/x", "/index.htm", "/index.htm"},  // an empty rest gets a separator
      {{"d/page.htm"}, "/x/d/page.htm", "/d/page.htm", "/d/page.htm"},
  };
  for (const Case &c : cases) {
    // A new root per case, so files of an earlier case cannot be picked up.
    IsapiFixture f;
    for (const std::string &file : c.files) f.root().write(file, "x");
    Mapped m = map(f, c.url);
    EXPECT_EQ(m.translated, f.root().root() + c.translated) << c.url << " " << c.files.size();
    EXPECT_EQ(m.mapped, c.mapped) << c.url;
    EXPECT_NE(m.result, wscore::RESULT_TOO_LONG);
  }
}

TEST(UrlMap, TooLongPathsBecomeTheTooLongPage) {
  IsapiFixture f;
  std::string base = f.root().root();
  // With a 29-character base, room is 259 - 10 - 29 = 220: a slash and 219 letters fit, 221
  // characters do not.
  size_t room = 259 - 10 - base.size();  // the longest rest that still maps
  std::string fits = "/" + std::string(room - 1, 'a');
  Mapped m = map(f, "/x" + fits);
  EXPECT_EQ(m.translated, base + fits);
  // One more character: the request is answered with the too-long page, not by the extension.
  IsapiFixture g;
  bool called = false;
  std::string got = g.run("GET /x" + fits + "b HTTP/1.0\r\n\r\n", [&](IsapiECB *) {
    called = true;
    return 1u;
  });
  EXPECT_FALSE(called);
  EXPECT_EQ(got.substr(0, 12), "HTTP/1.0 413");
  EXPECT_EQ(g.req()->Result, 1u);
}

TEST(UrlMap, RootExtensionProxyPrefixAndForeignUrls) {
  IsapiFixture f;
  f.add_extension("/", 0, f.root().root() + "/top");
  char out[wscore::RESPONSE_FILE_MAX + 1] = "";
  wssvc::WBSOIsapiReference *root = wssvc::FindIsapiForUrl(f.server(), "/page.htm");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(wscore::VltWbsoMapUrlToPath(f.req(), root, "/page.htm", out), 1);
  EXPECT_EQ(std::string(out), f.root().root() + "/top/page.htm");
  wssvc::WBSOIsapiReference *x = wssvc::FindIsapiForUrl(f.server(), "/x/a");
  ASSERT_NE(x, nullptr);
  // The three segments Proxy/10_1_2_3/2381 behind /x are dropped as well, which leaves /a.htm.
  EXPECT_EQ(wscore::VltWbsoMapUrlToPath(f.req(), x, "/x/Proxy/10_1_2_3/2381/a.htm", out), 1);
  EXPECT_EQ(std::string(out), f.root().root() + "/a.htm");
  // Without an extension there is no directory to map to, and the call reports 0.
  EXPECT_EQ(wscore::VltWbsoMapUrlToPath(f.req(), nullptr, "/x/a", out), 0);
  // A URL passed in leaves the request's own variables alone.
  EXPECT_STREQ(wscore::LookupServerVariable(f.req(), "PATH_TRANSLATED"), "");
}

}  // namespace
