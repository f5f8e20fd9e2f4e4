/*
 * Checks that paths are split into drive, directory, name and extension and joined again, for both
 * kinds of slash. Fixed cases pin down the splitting rules and the handling of small buffers and
 * null arguments; a final loop feeds the output of OSSplitPath to OSMakePath and expects the
 * original path.
 */
#include "webserver/services/path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace wssvc;

struct Split {
  std::string drive, dir, name, ext;
  int result;
};

// Every part has its own size variable, since OSSplitPath reads the capacity from it and writes
// the needed size back.
Split split(const char *path, size_t capacity = 260) {
  char d[260], p[260], n[260], e[260];
  size_t ds = capacity, ps = capacity, ns = capacity, es = capacity;
  int r = OSSplitPath(path, d, &ds, p, &ps, n, &ns, e, &es);
  return {d, p, n, e, r};
}

TEST(SplitPath, DrivesSharesDirectoriesAndExtensions) {
  // A drive is a letter with its colon or a host together with its share. "//host" has no share,
  // so it splits into the directory "//" and the name "host". The extension starts at the last
  // dot: "a.b.c" gives "a.b" and ".c".
  struct Case {
    const char *path;
    Split expect;
  } cases[] = {
      {"c:\\dir\\file.txt", {"c:", "\\dir\\", "file", ".txt", 1}},
      {"//host", {"", "//", "host", "", 1}},
      {"\\\\host\\share\\dir\\a.b.c", {"\\\\host\\share", "\\dir\\", "a.b", ".c", 1}},
      {"//host/share", {"//host/share", "", "", "", 1}},
      {"/var/spool/veltra/wbem/cache/*.*", {"", "/var/spool/veltra/wbem/cache/", "*", ".*", 1}},
      {"name", {"", "", "name", "", 1}},
      {"mixed/a\\b/c.d", {"", "mixed/a\\", "b/c", ".d", 1}},  // a backslash is looked for first
      {"", {"", "", "", "", 1}},
  };
  for (const Case &c : cases) {
    Split s = split(c.path);
    EXPECT_EQ(s.drive, c.expect.drive) << c.path;
    EXPECT_EQ(s.dir, c.expect.dir) << c.path;
    EXPECT_EQ(s.name, c.expect.name) << c.path;
    EXPECT_EQ(s.ext, c.expect.ext) << c.path;
    EXPECT_EQ(s.result, c.expect.result) << c.path;
  }
}

TEST(SplitPath, TooSmallPartsStayEmptyAndTellTheirSize) {
  char d[8], p[8], n[8], e[8];
  // Sizes count the NUL, so "c:" reports 3. One part that does not fit makes the result 0, but the
  // others are still filled in.
  size_t ds = 8, ps = 8, ns = 8, es = 8;
  EXPECT_EQ(OSSplitPath("c:/directory/file.txt", d, &ds, p, &ps, n, &ns, e, &es), 0);
  EXPECT_STREQ(d, "c:");
  EXPECT_EQ(ds, 3u);
  EXPECT_STREQ(p, "");
  EXPECT_EQ(ps, 12u);  // "/directory/" and its NUL
  EXPECT_STREQ(n, "file");
  EXPECT_STREQ(e, ".txt");
  char only[16];
  size_t os = sizeof only;
  EXPECT_EQ(OSSplitPath("/a/b.c", nullptr, nullptr, nullptr, nullptr, only, &os, nullptr, nullptr),
            1);
  EXPECT_STREQ(only, "b");
  EXPECT_EQ(OSSplitPath(nullptr, only, &os, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_STREQ(only, "");
}

TEST(MakePath, PartsAppendWhileTheyFit) {
  char out[64];
  size_t size = 10;
  // "abbccc" takes 6 characters; "dddd" and the NUL would bring it to 11, over the capacity of 10,
  // so that part is left out whole and 11 is reported as the size needed.
  EXPECT_EQ(OSMakePath(out, &size, "a", "bb", "ccc", "dddd"), 0);
  EXPECT_STREQ(out, "abbccc");
  EXPECT_EQ(size, 11u);
  size = sizeof out;
  EXPECT_EQ(OSMakePath(out, &size, "c:", "\\dir\\", "file", ".txt"), 1);
  EXPECT_STREQ(out, "c:\\dir\\file.txt");
  EXPECT_EQ(size, 16u);
  size = sizeof out;
  // Null parts are skipped and do not count as an error.
  EXPECT_EQ(OSMakePath(out, &size, nullptr, "/x/", nullptr, ".y"), 1);
  EXPECT_STREQ(out, "/x/.y");
  std::snprintf(out, sizeof out, "old");
  EXPECT_EQ(OSMakePath(out, nullptr, "a", nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(out, "old");  // without a size nothing is written
}

}  // namespace

namespace {

// Splitting any path and joining its parts again gives the path back.
TEST(SplitPath, PartsJoinBackToThePathForAnyInput) {
  const char alphabet[] = "ab/\\:.";
  // The fixed seed gives the same paths on every run, and unsigned overflow simply wraps. The
  // upper bits are used because the low bits of such a generator repeat quickly. Lengths run from
  // 0 to 11, so the buffers always suffice.
  unsigned seed = 12345;
  for (int round = 0; round < 20000; round++) {
    std::string path;
    seed = seed * 1103515245u + 12345u;
    size_t len = (seed >> 16) % 12;
    for (size_t i = 0; i < len; i++) {
      seed = seed * 1103515245u + 12345u;
      path += alphabet[(seed >> 16) % 6];
    }
    Split s = split(path.c_str());
    ASSERT_EQ(s.result, 1) << path;
    char joined[64];
    size_t size = sizeof joined;
    ASSERT_EQ(
        OSMakePath(joined, &size, s.drive.c_str(), s.dir.c_str(), s.name.c_str(), s.ext.c_str()),
        1);
    EXPECT_EQ(joined, path);
  }
}

}  // namespace
