/*
 * Checks the find-first, find-next, close sequence over a temporary directory: which names a
 * pattern matches, what the record holds for each entry, and how bad handles and relative paths
 * behave. The first call already fills the record, so callers use it before asking for the next
 * one, and a handle of -1 means there is nothing to walk.
 */
#include "webserver/core/findfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <set>
#include <string>

#include "tests/support/fixtures.h"

namespace {

using namespace wscore;

// Collects names in a set because directory order is not fixed. No match and a missing directory
// both give an empty set.
std::set<std::string> find_all(const std::string &pattern) {
  std::set<std::string> names;
  OSFindData d{};
  OSFindHandle h = OSFindFirstFile(pattern.c_str(), &d);
  if (h == -1) return names;
  do names.insert(d.name);
  while (OSFindNextFile(h, &d) == 0);
  EXPECT_EQ(OSFindClose(h), 0);
  return names;
}

TEST(FindFile, PatternsHiddenNamesAndDirectories) {
  sbxtest::TempRoot tr;
  for (const char *f : {"USER0001", "USERX", "index.htm", "page.tpl", ".profile", "README"})
    tr.write(f, "x");
  sbxtest::mkdirs(tr.root() + "/USER0002");
  sbxtest::mkdirs(tr.root() + "/.hidden");
  const std::string d = tr.root() + "/";
  struct Case {
    std::string pattern;
    std::set<std::string> expect;
  } cases[] = {
      {d + "*.*",
       {"USER0001", "USERX", "index.htm", "page.tpl", "README", "USER0002", "suite", "host"}},
      {d + "*",
       {"USER0001", "USERX", "index.htm", "page.tpl", "README", "USER0002", "suite", "host"}},
      {d + "USER????", {"USER0001", "USER0002"}},
      {d + "*.tpl", {"page.tpl"}},
      {d + ".*", {".", "..", ".profile", ".hidden"}},
      {d + "nothing*", {}},
      {tr.root() + "/missing/*.*", {}},
  };
  for (const Case &c : cases) EXPECT_EQ(find_all(c.pattern), c.expect) << c.pattern;
}

TEST(FindFile, RecordCarriesEachEntrysOwnStatus) {
  sbxtest::TempRoot tr;
  tr.write("a.txt", "12345");
  tr.write("b.txt", "1234567890");
  // The access time is the first member and the modification time the second, so a.txt is read at
  // 100000 and written at 200000.
  struct utimbuf ta {
    100000, 200000
  }, tb{300000, 400000};
  utime((tr.root() + "/a.txt").c_str(), &ta);
  utime((tr.root() + "/b.txt").c_str(), &tb);
  sbxtest::mkdirs(tr.root() + "/sub.d");
  OSFindData d{};
  OSFindHandle h = OSFindFirstFile((tr.root() + "/*.*").c_str(), &d);
  ASSERT_NE(h, -1);
  // The record holds "*.*" rewritten as "*", and the directory without its trailing slash.
  EXPECT_STREQ(d.pattern, "*");
  EXPECT_EQ(std::string(d.directory), tr.root());
  // Entries are recognised by name in whatever order they come; the count catches one that never
  // appeared.
  int seen = 0;
  do {
    std::string n = d.name;
    if (n == "a.txt") {
      EXPECT_EQ(d.size, 5u);
      EXPECT_EQ(d.write_time, 200000u);
      EXPECT_EQ(d.access_time, 100000u);
      EXPECT_EQ(d.attributes, 0u);
      seen++;
    } else if (n == "b.txt") {
      EXPECT_EQ(d.size, 10u);
      EXPECT_EQ(d.write_time, 400000u);
      seen++;
    } else if (n == "sub.d") {
      EXPECT_EQ(d.attributes, OS_ATTR_DIRECTORY);
      seen++;
    }
  } while (OSFindNextFile(h, &d) == 0);
  EXPECT_EQ(seen, 3);
  OSFindClose(h);
}

TEST(FindFile, BadHandlesAndRelativePaths) {
  OSFindData d{};
  EXPECT_EQ(OSFindNextFile(-1, &d), -1);
  EXPECT_EQ(OSFindNextFile(0, &d), -1);
  EXPECT_EQ(OSFindClose(-1), 0);
  sbxtest::TempRoot tr;
  tr.write("only.one", "");
  // The working directory is shared by the whole process, so it is saved here and restored at the
  // end.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(tr.root().c_str()), 0);
  OSFindHandle h = OSFindFirstFile("only.*", &d);
  EXPECT_NE(h, -1);
  // A pattern without a slash searches the current directory, recorded as ".".
  EXPECT_STREQ(d.directory, ".");
  EXPECT_STREQ(d.name, "only.one");
  OSFindClose(h);
  ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
