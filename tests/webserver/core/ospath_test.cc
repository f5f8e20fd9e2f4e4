/*
 * Checks the string, directory and path helpers, mostly by running tables of inputs against
 * literal results. The path tests build a temporary tree through TempRoot and compare results with
 * strings made from its root() or suite(). Three tests change state that belongs to the whole
 * process, namely LANG, SBX_ROOT and the current directory, so each sets the value it depends on
 * before calling the helper.
 */
#include "webserver/core/ospath.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/fixtures.h"

namespace {

using namespace wscore;

int sign(int v) { return (v > 0) - (v < 0); }

TEST(Strings, CaseInsensitiveComparison) {
  struct Case {
    const char *a, *b;
    int n, expect;  // sign of the result; n < 0: OSStricmp
  } cases[] = {
      {"ABC", "abcd", 3, 0}, {"ABC", "abcd", 10, -1},    {"abcd", "ABC", 10, 1},
      {"x", "y", 0, 0},      {"Veltra", "VELTRA", 6, 0}, {"abc", "abd", 3, -1},
      {"ABC", "abc", -1, 0}, {"abc", "ab", -1, 1},       {"", "", 5, 0},
  };
  for (const Case &c : cases) {
    // A limit of 3 stops "ABC" against "abcd" before the 'd', giving 0; a limit of 10 reaches it,
    // so the shorter string sorts first.
    int r = c.n < 0 ? OSStricmp(c.a, c.b) : OSStrnicmp(c.a, c.b, c.n);
    EXPECT_EQ(sign(r), c.expect) << c.a << " " << c.b << " " << c.n;
  }
  // Compared without sign() because the exact value matters: 3 - 4 is -1, while the terminator
  // minus 'd' would be -100.
  EXPECT_EQ(OSStrnicmp("ABC", "abcd", 10), -1);  // length difference, not a character difference
}

TEST(Strings, CaseAndListHelpers) {
  char a[] = "MiXeD";
  EXPECT_STREQ(OSStrlwr(a), "mixed");
  EXPECT_STREQ(OSStrupr(a), "MIXED");
  struct Case {
    const char *in, *out;
  } cases[] = {{"a;b;c", "b;c"}, {"abc", ""}, {";x", "x"}, {"", ""}};
  for (const Case &c : cases) {
    char buf[16];
    // The helper edits its argument in place, so the literal needs a writable copy.
    snprintf(buf, sizeof buf, "%s", c.in);
    StripFirstListItem(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
  StripFirstListItem(nullptr);
  char path[] = "c:\\dir\\file.txt";
  EXPECT_STREQ(OSBackslashToSlash(path), "c:/dir/file.txt");
  EXPECT_EQ(OSBackslashToSlash(nullptr), nullptr);
}

TEST(Strings, DefaultLanguageFromLang) {
  struct Case {
    const char *lang, *expect;
  } cases[] = {{"JP_ja", "jpn"}, {"jpn", "jpn"}, {"ja_JP.UTF-8", "ENG"},
               {"en_US", "ENG"}, {"j", "ENG"},   {nullptr, "ENG"}};
  for (const Case &c : cases) {
    if (c.lang != nullptr)
      setenv("LANG", c.lang, 1);
    else
      unsetenv("LANG");
    EXPECT_STREQ(OSGetDefaultLanguage(), c.expect) << (c.lang ? c.lang : "unset");
  }
}

TEST(Paths, WbemDirectoryFollowsTheSuiteRoot) {
  char buf[300];
  // The unprefixed path is expected only while SBX_ROOT is unset, so this comes before the first
  // call and TempRoot is created after it.
  unsetenv("SBX_ROOT");
  EXPECT_STREQ(OSGetWbemDirectory(buf, sizeof buf), "/var/spool/veltra/wbem");
  sbxtest::TempRoot tr;
  EXPECT_EQ(std::string(OSGetWbemDirectoryFor("any", buf, sizeof buf)),
            tr.suite() + "/var/spool/veltra/wbem");
  // Five bytes hold four characters and the terminator: the path is cut short, not refused.
  char small[5];
  EXPECT_EQ(std::string(OSGetWbemDirectory(small, sizeof small)).size(), 4u);
  EXPECT_STREQ(OSGetWindowsDirectory(buf), "/");
  EXPECT_EQ(OSCaseInsensitiveFileNames(), 1);
}

TEST(Paths, SplitFileNameAndFullPath) {
  char dir[64], name[64];
  OSSplitFileName("/var/spool/x.bug", dir, sizeof dir, name, sizeof name);
  EXPECT_STREQ(dir, "/var/spool");
  EXPECT_STREQ(name, "x.bug");
  OSSplitFileName("plain", dir, sizeof dir, name, sizeof name);
  EXPECT_STREQ(dir, ".");
  EXPECT_STREQ(name, "plain");
  OSSplitFileName("a/b", nullptr, 0, name, sizeof name);
  EXPECT_STREQ(name, "b");

  sbxtest::TempRoot tr;
  sbxtest::mkdirs(tr.root() + "/one/two");
  // The directory change affects the whole process, so the old one is kept here and restored at
  // the end.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(OSSetCurrentDirectory((tr.root() + "/one/two").c_str()), 0);
  char out[4096];
  EXPECT_EQ(std::string(OSFullPath(out, sizeof out, "./f")), tr.root() + "/one/two/f");
  EXPECT_EQ(std::string(OSFullPath(out, sizeof out, "../../f")), tr.root() + "/f");
  EXPECT_STREQ(OSFullPath(out, sizeof out, "/abs/f"), "/abs/f");
  // "/abs/f" needs 7 bytes with its terminator; a full path that does not fit gives null, not a
  // truncated path.
  EXPECT_EQ(OSFullPath(out, 4, "/abs/f"), nullptr);
  EXPECT_EQ(std::string(OSGetCurrentDirectory(out, sizeof out)), tr.root() + "/one/two");
  ASSERT_EQ(OSSetCurrentDirectory(cwd), 0);
}

TEST(OsPath, UrlPathsJoinOnASlashAndStayBelowTheirRoot) {
  sbxtest::TempRoot tr;
  std::string www = tr.root() + "/www";
  sbxtest::mkdirs(www + "/sub");
  tr.write("www/sub/a.txt", "a");
  tr.write("wwwx.txt", "x");
  // One link leads out of www and the other stays within it, so the checks below depend on where a
  // link ends, not where it lies.
  ASSERT_EQ(symlink((tr.root() + "/wwwx.txt").c_str(), (www + "/link.txt").c_str()), 0);
  ASSERT_EQ(symlink("sub", (www + "/inner").c_str()), 0);
  char out[512];
  // The root ends in a slash and the path begins with one, yet the result has a single slash
  // between them.
  ASSERT_TRUE(OSJoinUnderRoot((www + "/").c_str(), "/sub/a.txt", out, sizeof out));
  EXPECT_EQ(std::string(out), www + "/sub/a.txt");
  EXPECT_FALSE(OSJoinUnderRoot(www.c_str(), "x.txt", out, sizeof out));
  EXPECT_FALSE(OSJoinUnderRoot(www.c_str(), "/a", out, 4));
  // "wwwx.txt" beside "www" shares its leading characters, so a bare prefix comparison would
  // wrongly accept it. A missing file still counts as inside, but "/no/../../x" climbs out even
  // though "no" does not exist.
  struct Case {
    std::string path;
    bool inside;
  } cases[] = {
      {www + "/sub/a.txt", true},   {www + "/inner/a.txt", true},  {www, true},
      {www + "/missing.txt", true}, {www + "/link.txt", false},    {tr.root() + "/wwwx.txt", false},
      {www + "x.txt", false},       {www + "/../wwwx.txt", false}, {www + "/no/../../x", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(OSPathInsideRoot(www.c_str(), c.path.c_str()), c.inside) << c.path;
}

}  // namespace
