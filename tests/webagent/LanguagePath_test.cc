// The language choice: the order in which Accept-Language items are tried, and which
// directory a request gets.
#include "webagent/LanguagePath.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/webagent/fake_server.h"

namespace {

// One header with a pretended set of installed directories. The tests of directories stop at the
// first one that exists, so tried ends with chosen unless the choice fell back to /eng.
struct Case {
  const char *header;
  std::set<std::string> installed;  // language directories that exist
  std::vector<std::string> tried;   // directories tested, in order
  std::string chosen;
};

TEST(LanguagePath, OrderOfTheItems) {
  // Higher q goes first and equal q keeps the header's order. An "en" item ends the search with
  // /eng untested, so "en-gb,ja" never asks for /jpn; "EN" in capitals does not count as English
  // and de is tried. Items with q=0, an unreadable q or an unknown language are passed over. Two
  // items of one language are both tested, hence /ger twice.
  const std::vector<Case> cases = {
      {"fr;q=0.5,de;q=0.8", {"/fre"}, {"/ger", "/fre"}, "/fre"},
      {"fr,de", {"/fre", "/ger"}, {"/fre"}, "/fre"},
      {"fr;q=0.7, de;q=0.7, it;q=0.7", {"/ita"}, {"/fre", "/ger", "/ita"}, "/ita"},
      {"en-gb,ja", {"/jpn"}, {}, "/eng"},
      {"ja,en-gb", {"/jpn"}, {"/jpn"}, "/jpn"},
      {"ja", {}, {"/jpn"}, "/eng"},
      {"de;q=0,ja;q=0.1", {"/ger", "/jpn"}, {"/jpn"}, "/jpn"},
      {"EN,de", {"/ger"}, {"/ger"}, "/ger"},
      {"xx,es;q=0.9,fr;q=0.95", {"/spa"}, {"/fre", "/spa"}, "/spa"},
      {"de-DE;q=0.8,de;q=0.9", {}, {"/ger", "/ger"}, "/eng"},
      {"ja;q=abc,de", {"/ger", "/jpn"}, {"/ger"}, "/ger"},
      {"", {"/jpn"}, {}, "/eng"},
  };
  for (const auto &c : cases) {
    wa::AcceptLanguageMap languages;
    wa::ParseAcceptLanguageValue(c.header, languages);
    std::vector<std::string> tried;
    // The callback takes the place of the file system and notes each question, which shows the
    // order as well as where the search stops.
    std::string chosen = wa::ChooseLanguageDirectory(languages, [&](const std::string &d) {
      tried.push_back(d);
      return c.installed.count(d) != 0;
    });
    EXPECT_EQ(tried, c.tried) << c.header;
    EXPECT_EQ(chosen, c.chosen) << c.header;
  }
}

TEST(LanguagePath, ItemsAndQValues) {
  wa::AcceptLanguageMap languages;
  EXPECT_TRUE(wa::ParseAcceptLanguageValue("da, en-gb;q=0.8, en;q=0.7, x;q=0", languages));
  // The map sorts by rising q, so it is read from its end to get the best item first. "en-gb" is
  // cut to "en", which leaves two "en" entries with different q, and x with q=0 is not stored.
  std::vector<std::pair<double, std::string>> seen(languages.rbegin(), languages.rend());
  EXPECT_EQ(seen,
            (std::vector<std::pair<double, std::string>>{{1.0, "da"}, {0.8, "en"}, {0.7, "en"}}));
  languages.clear();
  // The result is false when no usable item was found, even though the header had one.
  EXPECT_FALSE(wa::ParseAcceptLanguageValue("de;q=0", languages));
}

TEST(LanguagePath, HeaderValues) {
  const std::string all = "HTTP_HOST: h\nHTTP_ACCEPT_LANGUAGE: ja, de;q=0.5\r\nHTTP_X:=  a b\n";
  std::string v;
  EXPECT_TRUE(wa::GetHeaderValue(all, "HTTP_ACCEPT_LANGUAGE:", v, true));
  EXPECT_EQ(v, "ja, de;q=0.5");
  // With false as the last argument the value ends at the first blank, so "a b" gives "a"; with
  // true it runs to the end of the line. The ':', '=' and blanks before the value are skipped.
  EXPECT_TRUE(wa::GetHeaderValue(all, "HTTP_X", v, false));
  EXPECT_EQ(v, "a");
  // Header names are compared with case, unlike section names in ini files.
  EXPECT_FALSE(wa::GetHeaderValue(all, "HTTP_accept_language:", v, true));
  EXPECT_FALSE(wa::GetHeaderValue("HTTP_Y: \n", "HTTP_Z", v, true));
  EXPECT_TRUE(wa::GetHeaderValue("K=v", "K", v, true));
  EXPECT_EQ(v, "v");
}

// Through the control block: the directory beside the requested template decides, and only
// template, fragment and page paths get one.
TEST(LanguagePath, RequestsGetTheInstalledDirectory) {
  sbxtest::TempRoot root;
  const std::string dir = root.suite() + "/agent";  // below the private root: kept as it is
  // Only jpn and ger exist. The rows that expect /eng therefore show that the fallback is used
  // without a look at the disk.
  sbxtest::mkdirs(dir + "/jpn");
  sbxtest::mkdirs(dir + "/ger");
  struct {
    std::string header;
    std::string path;
    std::string expected;
  } cases[] = {
      {"ja", dir + "/index.tpl", dir + "/jpn/index.tpl"},
      {"fr, de;q=0.2", dir + "/menu.tpf", dir + "/ger/menu.tpf"},
      {"ja", dir + "/index.htm", dir + "/jpn/index.htm"},
      {"ja", dir + "/logo.gif", dir + "/logo.gif"},
      {"fr", dir + "/index.tpl", dir + "/eng/index.tpl"},
      {"", dir + "/index.tpl", dir + "/eng/index.tpl"},
  };
  for (const auto &c : cases) {
    watest::FakeServer server(c.path);
    if (!c.header.empty()) server.all_http = "HTTP_ACCEPT_LANGUAGE:" + c.header + "\n";
    std::string path = c.path;
    // The path is changed in place, so each row works on its own copy.
    wa::AddLanguagePath(server.ecb(), path);
    EXPECT_EQ(path, c.expected) << c.header << " " << c.path;
  }
}

}  // namespace
