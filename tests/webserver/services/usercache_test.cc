// User cache paths, directory creation and file lists.
#include "webserver/services/usercache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "tests/webserver/services/form_fixture.h"

namespace {

using namespace wssvc;

TEST(UserCache, RootsAndDirectoriesOfTheRequest) {
  wssvctest::FormFixture f;
  char buf[FORM_PATH_SIZE];
  // These functions return 0 on success and 1 on failure. The plain root has no slash at the end,
  // while the built one does, so that a name can be appended directly.
  ASSERT_EQ(GetUserCacheRoot(f.request(), buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf), f.cache_root());
  ASSERT_EQ(BuildUserCacheRoot(f.request(), buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf), f.cache_root() + "/");
  ASSERT_EQ(CreateUserCacheDirectory(f.request(), "/webagent", buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf), f.cache_root() + "/webagent/");
  struct stat st {};
  ASSERT_EQ(stat(buf, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // A bare "/" must not lead to a doubled slash.
  ASSERT_EQ(CreateUserCacheDirectory(f.request(), "/", buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf), f.cache_root() + "/");
  EXPECT_EQ(CreateUserCacheDirectory(f.request(), "/../x", buf, sizeof buf), 1);
  // 8 bytes cannot hold the root, and the call must fail rather than return a shortened path.
  char tiny[8];
  EXPECT_EQ(GetUserCacheRoot(f.request(), tiny, sizeof tiny), 1);
}

TEST(UserCache, BuildDirectoryLeavesTheWorkingDirectoryAndTheLastPart) {
  wssvctest::FormFixture f;
  char before[PATH_MAX], after[PATH_MAX];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  // Backslashes count as separators too, so a\b/c gives three nested directories. The part after
  // the last separator is taken as a file name and not created.
  std::string path = f.root() + "/a\\b/c/file.txt";
  EXPECT_EQ(VltWbsoBuildDirectory(path.c_str()), 0);
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(before, after);
  EXPECT_TRUE(sbxtest::file_exists(f.root() + "/a/b/c"));
  EXPECT_FALSE(sbxtest::file_exists(f.root() + "/a/b/c/file.txt"));
  // A plain file stands where a directory is needed, so the call must return an error.
  f.write("plain", "x");
  EXPECT_NE(VltWbsoBuildDirectory((f.root() + "/plain/sub/x").c_str()), 0);
}

TEST(UserCache, SuffixesAndBackslashes) {
  struct Case {
    const char *text, *suffix;
    int result;
    const char *after;
  } cases[] = {{"index.HTM", ".htm", 1, "index"},
               {"htm", ".htm", 0, "htm"},
               {".htm", ".htm", 0, ".htm"},
               {"a.frm", ".htm", 0, "a.frm"}};
  for (const Case &c : cases) {
    // The suffix is cut off in place, hence the copy. The string object keeps its old length, so
    // the result is read as a C string.
    std::string t = c.text;
    EXPECT_EQ(StripSuffix(t.data(), c.suffix), c.result) << c.text;
    EXPECT_STREQ(t.c_str(), c.after);
  }
  char p[] = "a\\b\\c";
  EXPECT_STREQ(ConvertBackslashes(p), "a/b/c");
}

TEST(UserCache, FileListsRefuseDuplicatesAndMissingFiles) {
  wssvctest::FormFixture f;
  f.write("x.frm", "x");
  FileListNode *list = nullptr;
  std::string x = f.root() + "/x.frm";
  // 1 means that the file was added.
  EXPECT_EQ(VltWbsoPushFileName(f.request(), &list, x.c_str(), 0), 1);
  std::string upper = x;
  upper.replace(upper.size() - 5, 5, "X.FRM");
  EXPECT_EQ(VltWbsoPushFileName(f.request(), &list, upper.c_str(), 0), 0);
  EXPECT_EQ(VltWbsoPushFileName(f.request(), &list, (f.root() + "/none").c_str(), 0), 0);
  // With the last argument 1 a missing file is added all the same, and -1 reports that it is
  // missing. New entries go to the front, so list now points to it.
  EXPECT_EQ(VltWbsoPushFileName(f.request(), &list, (f.root() + "/none").c_str(), 1), -1);
  EXPECT_EQ(std::string(list->name), "none");
  VltWbsoPopFileName(f.request(), &list);
  EXPECT_EQ(std::string(list->path), x);
  VltWbsoPopFileName(f.request(), &list);
  EXPECT_EQ(list, nullptr);
  // Popping from an empty list must do no harm.
  VltWbsoPopFileName(f.request(), &list);
}

}  // namespace
