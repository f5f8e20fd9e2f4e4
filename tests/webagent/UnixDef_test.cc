/*
 * Covers the Windows-style helpers on a POSIX system: number texts, case-blind comparison, the
 * system directory and the wildcard directory search. A search runs from FindFirstFile, which
 * already delivers the first match, through FindNextFile until it returns non-zero, to FindClose.
 * The last directory and pattern are remembered between searches, so the order of searches matters
 * for a path without a slash.
 */
#include "webagent/UnixDef.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

namespace {

TEST(UnixDef, NumberTexts) {
  // The value is an int64_t so that one column holds both the int32_t and the uint32_t range. As a
  // worked row, 1234 in base 3 is 729 + 2*243 + 2*9 + 1, which gives "1200201". INT32_MIN in base
  // 2 is the longest text, with a sign and 32 digits.
  struct Case {
    bool is_signed;
    int64_t value;
    int base;
    const char *text;
  } cases[] = {
      {false, 255, 16, "FF"},
      {false, 0, 10, "0"},
      {false, 0, 2, "0"},
      {false, 10, 2, "1010"},
      {false, 4294967295, 2, "11111111111111111111111111111111"},
      {false, 4294967295, 10, "4294967295"},
      {false, 35, 8, "43"},
      {false, 1234, 3, "1200201"},
      {true, -42, 10, "-42"},
      {true, 42, 16, "2A"},
      {true, 0, 10, "0"},
      {true, INT32_MIN, 10, "-2147483648"},
      {true, INT32_MIN, 2, "-10000000000000000000000000000000"},
      {true, INT32_MAX, 16, "7FFFFFFF"},
      {false, 255, 17, ""},
      {false, 255, 1, ""},
      {true, -1, 0, ""},
      {true, -1, -2, ""},
  };
  for (const auto &c : cases) {
    wa::NumberText buf;
    // Filling the buffer with 'x' exposes a missing terminator, also for a bad base, where the
    // text must be empty.
    std::memset(buf, 'x', sizeof buf);
    const char *got = c.is_signed ? wa::ltoa(static_cast<int32_t>(c.value), buf, c.base)
                                  : wa::ultoa(static_cast<uint32_t>(c.value), buf, c.base);
    // The result is the caller's own buffer, so it lives only as long as that does.
    EXPECT_EQ(got, static_cast<const char *>(buf));
    EXPECT_STREQ(buf, c.text) << c.value << " base " << c.base;
    wa::NumberText alias;
    if (c.is_signed) {
      EXPECT_STREQ(wa::_ltoa(static_cast<int32_t>(c.value), alias, c.base), c.text);
    } else {
      EXPECT_STREQ(wa::_ultoa(static_cast<uint32_t>(c.value), alias, c.base), c.text);
    }
  }
}

TEST(UnixDef, BadBaseLogsOneLine) {
  testing::internal::CaptureStderr();
  wa::NumberText buf;
  wa::ultoa(255, buf, 17);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("UnixDef::ultoa: Only base 1 to 16 is supported, input base = 17\n"),
            std::string::npos);
  // The first line break is also the last character, which proves that exactly one line was
  // written.
  EXPECT_EQ(err.find('\n'), err.size() - 1);
}

TEST(UnixDef, NamesAndSystemDirectory) {
  EXPECT_EQ(wa::stricmp("VLTWBSD.INI", "vltwbsd.ini"), 0);
  // Case decides the order here: by plain bytes 'a' (0x61) would come after 'V' (0x56).
  EXPECT_LT(wa::stricmp("apache.ini", "VLAGENT.INI"), 0);
  // The count of 10 covers just "EXTENSIONS", so the "/x" behind it is not compared.
  EXPECT_EQ(wa::strnicmp("EXTENSIONS/x", "extensions", 10), 0);
  EXPECT_NE(wa::strnicmp("EXTENSIONS/x", "extensionz", 10), 0);
  char text[] = "MiXeD Case 42";
  EXPECT_STREQ(wa::strlwr(text), "mixed case 42");
  char dir[4] = "xyz";
  EXPECT_TRUE(wa::GetSystemDirectory(dir, sizeof dir));
  EXPECT_STREQ(dir, "/");
  // One byte has room for the terminator only, and the call still reports success.
  char one[1] = {'x'};
  EXPECT_TRUE(wa::GetSystemDirectory(one, sizeof one));
  EXPECT_EQ(one[0], '\0');
}

TEST(UnixDef, PatternMatches) {
  struct Case {
    const char *name;
    const char *pattern;
    bool match;
  } cases[] = {
      {"vltwebmib.bin", "*mib.bin", true},
      {"mib.txt", "*mib.bin", false},
      {"a.ini", "*.*", true},
      {"README", "*.*", false},
      {".hidden", "*", true},
      {".", "*", false},
      {"..", "*", false},
      {"..", "..", false},
      {"x1.dgp", "x?.dgp", true},
      {"X1.DGP", "*.dgp", false},  // with case
  };
  for (const auto &c : cases) {
    // "*.*" asks for a real dot, so "README" does not match as it would on Windows. The names "."
    // and ".." are refused even when the pattern spells them out.
    EXPECT_EQ(wa::MatchFindPattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
  }
}

// Collects the names of one whole search and checks the end state on the way: an empty name once
// the matches run out, -1 from further calls, and a handle that is invalid after FindClose.
std::vector<std::string> search(const std::string &path) {
  std::vector<std::string> names;
  wa::FindData d;
  wa::FindHandle h = wa::FindFirstFile(path, d);
  if (!h.valid()) {
    EXPECT_STREQ(d.name, "");
    return names;
  }
  do names.push_back(d.name);
  while (wa::FindNextFile(h, d) == 0);
  EXPECT_STREQ(d.name, "");
  EXPECT_EQ(wa::FindNextFile(h, d), -1);
  EXPECT_EQ(wa::FindClose(h), 0);
  EXPECT_FALSE(h.valid());
  EXPECT_EQ(wa::FindNextFile(h, d), -1);
  return names;
}

TEST(UnixDef, DirectorySearch) {
  sbxtest::TempRoot root;
  const std::string dir = root.root() + "/mibs";
  root.write("mibs/vltwebmib.bin", "12345");
  root.write("mibs/othermib.bin", "");
  root.write("mibs/mib.txt", "");
  sbxtest::mkdirs(dir + "/sub.d");

  std::vector<std::string> found = search(dir + "/*mib.bin");
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
            (std::set<std::string>{"vltwebmib.bin", "othermib.bin"}));
  EXPECT_EQ(found.size(), 2u);
  found = search(dir + "/*.*");
  EXPECT_EQ(found.size(), 4u);  // the three files and sub.d, never "." or ".."
  EXPECT_TRUE(search(dir + "/*.none").empty());
  EXPECT_TRUE(search(root.root() + "/missing/*").empty());

  // The record of one match.
  wa::FindData d;
  wa::FindHandle h = wa::FindFirstFile(dir + "/vltwebmib.bin", d);
  ASSERT_TRUE(h.valid());
  EXPECT_STREQ(d.name, "vltwebmib.bin");
  EXPECT_EQ(d.size, 5u);
  EXPECT_TRUE(S_ISREG(d.mode));
  EXPECT_NE(d.write_time, 0u);
  // Moving hands the open search to the new handle and leaves the old one invalid, so only one of
  // them owns it.
  wa::FindHandle moved = std::move(h);
  EXPECT_FALSE(h.valid());
  EXPECT_TRUE(moved.valid());
  wa::FindData sub;
  wa::FindHandle s = wa::FindFirstFile(dir + "/sub.d", sub);
  ASSERT_TRUE(s.valid());
  // The top four mode bits hold the POSIX file type, and 0x4000 stands for a directory.
  EXPECT_EQ(sub.mode & 0xF000, 0x4000u);

  // A path without "/" searches the last directory and pattern again.
  EXPECT_EQ(search(dir + "/*mib.bin").size(), 2u);
  // The text "no-slash" is not used as a pattern. The search before it set the remembered one, and
  // its two matches come back again.
  EXPECT_EQ(search("no-slash").size(), 2u);
}

}  // namespace
