/*
 * Exercises the file and directory helpers on a temporary tree: creating, testing, copying,
 * walking and removing, and above all the refusal to delete the registry as a whole. Each test
 * gets a fresh fixture with its own TempRoot, and the registry path is resolved beneath it. put
 * lays down the files that a test then copies, walks or removes, and results are checked on disk
 * as well as by return value.
 */
#include "runtime/regtree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include "runtime/paths.h"
#include "tests/support/fixtures.h"

namespace {

class RegTree : public ::testing::Test {
 protected:
  sbxtest::TempRoot tr;
  // Must stay below tr: members are initialised in the order of declaration, and the path has to
  // be resolved once the temporary root is in place.
  std::string reg = rt::suite_path(rt::REGISTRY_ROOT);
  // The path must lie beneath tr.root(). write takes a path relative to that root, so the root and
  // its slash are cut off.
  void put(const std::string &path) {
    sbxtest::mkdirs(path.substr(0, path.rfind('/')));
    tr.write(path.substr(tr.root().size() + 1), "data");
  }
};

// With 0 the last component is left alone, as for the name of a file still to be created; with 1
// it becomes a directory too. The second call finds a and b already there and must still succeed.
TEST_F(RegTree, MakeDirsParentsOrWholePathWithMode0700) {
  std::string a = tr.root() + "/a";
  EXPECT_EQ(rt::make_dirs((a + "/b/c").c_str(), 0), 0);
  EXPECT_TRUE(sbxtest::file_exists(a + "/b"));
  EXPECT_FALSE(sbxtest::file_exists(a + "/b/c"));
  EXPECT_EQ(rt::make_dirs((a + "/b/c").c_str(), 1), 0);
  struct stat st;
  ASSERT_EQ(stat((a + "/b/c").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Extra slashes, dots, a detour through host/.. and trailing stars all lead back to the registry
// root, so comparing the plain text would not be enough. A refusal still returns 0, so a caller
// cannot tell it from a removal.
TEST_F(RegTree, RemovalRefusesTheWholeRegistryHoweverSpelled) {
  put(reg + "/host/cpu.0");
  put(reg + "/threshold/misc");
  for (std::string p : {reg, reg + "/", reg + "/.", reg + "//*", reg + "/*", reg + "/host/..",
                        reg + "/./host/../*", reg + "///**"}) {
    EXPECT_EQ(rt::rm_rf_path(p.c_str()), 0) << p;
    EXPECT_TRUE(sbxtest::file_exists(reg + "/host/cpu.0")) << p;
    EXPECT_TRUE(sbxtest::file_exists(reg + "/threshold/misc")) << p;
  }
}

TEST_F(RegTree, RemovalOfAGroupsFilesKeepsTheOthers) {
  put(reg + "/host/cpu.0");
  put(reg + "/host/info");
  put(reg + "/threshold/misc");
  EXPECT_EQ(rt::rm_rf_path((reg + "/host/*").c_str()), 0);
  // The star removes what is in the group but not the group's directory.
  EXPECT_TRUE(rt::is_dir_empty((reg + "/host").c_str()));
  EXPECT_TRUE(sbxtest::file_exists(reg + "/host"));
  EXPECT_TRUE(sbxtest::file_exists(reg + "/threshold/misc"));
}

TEST_F(RegTree, ShellHelpersNeverRunPartsOfAPath) {
  std::string marker = tr.root() + "/ran";
  // An unquoted path would make a shell run touch and leave the marker behind. As marker contains
  // slashes, this is a chain of nested directories, which put creates. The target names add spaces
  // and single quotes.
  std::string dir = tr.root() + "/a dir;touch " + marker + ";$(touch " + marker + ")";
  put(dir + "/f");
  std::string to = tr.root() + "/copy 'of' it";
  sbxtest::mkdirs(to);
  EXPECT_EQ(rt::copy_dir_contents(dir.c_str(), to.c_str()), 0);
  EXPECT_EQ(sbxtest::read_file(to + "/f"), "data");
  EXPECT_EQ(rt::copy_file((dir + "/f").c_str(), (to + "/g h").c_str()), 0);
  EXPECT_EQ(sbxtest::read_file(to + "/g h"), "data");
  EXPECT_EQ(rt::rm_rf_path(dir.c_str()), 0);
  EXPECT_FALSE(sbxtest::file_exists(dir));
  EXPECT_FALSE(sbxtest::file_exists(marker));
}

TEST_F(RegTree, CreateStatAndOpen) {
  std::string f = tr.root() + "/x/y/file";
  // The missing parents x and x/y are created along with the file.
  EXPECT_EQ(rt::create_file(f.c_str(), "w"), 0);
  EXPECT_EQ(rt::can_open_file(f.c_str()), 0);
  struct stat st;
  ASSERT_EQ(rt::stat_path(f.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(rt::stat_path("", &st), -1);
  EXPECT_EQ(rt::stat_path((f + ".missing").c_str(), &st), -1);
  EXPECT_EQ(rt::can_open_file((f + ".missing").c_str()), -1);
  EXPECT_EQ(rt::create_file((tr.root() + "/nodir\0").c_str(), "r"), -1);

  EXPECT_EQ(rt::create_file_in((tr.root() + "/x").c_str(), "in", "w"), 0);
  EXPECT_EQ(rt::dir_has_entry((tr.root() + "/x").c_str(), "in"), 0);
  // The search also accepts a directory, as y is one.
  EXPECT_EQ(rt::find_file_below((tr.root() + "/x").c_str(), "y"), 0);
  EXPECT_EQ(rt::dir_has_entry((tr.root() + "/x").c_str(), "none"), -1);
  EXPECT_EQ(rt::dir_has_entry((tr.root() + "/none").c_str(), "in"), -1);
  std::string long_name(80, 'n');
  EXPECT_EQ(rt::create_file_in(tr.root().c_str(), long_name.c_str(), "w"), -1);
  EXPECT_EQ(rt::remove_file((tr.root() + "/x/in").c_str()), 0);
  // Removing a file that is already gone counts as success, unlike removing a directory that still
  // has entries.
  EXPECT_EQ(rt::remove_file((tr.root() + "/x/in").c_str()), 0);
  EXPECT_NE(rt::remove_dir((tr.root() + "/x").c_str()), 0);  // not empty
  EXPECT_EQ(rt::remove_dir((tr.root() + "/x/y/../y").c_str()) == 0, false);
}

TEST_F(RegTree, CurrentDir) {
  char *cwd = rt::current_dir();
  ASSERT_NE(cwd, nullptr);
  char buf[4096];
  EXPECT_STREQ(cwd, getcwd(buf, sizeof buf));
  // The returned string is heap memory that the caller has to free.
  free(cwd);
}

TEST_F(RegTree, DirectoryWalkSkipsDotsAndStartsOver) {
  std::string d = tr.root() + "/walk";
  for (const char *n : {"a", "b", ".hidden"}) put(d + "/" + n);
  for (int round = 0; round < 2; ++round) {
    std::set<std::string> seen;
    // A null handle starts a walk, and the walk sets it back to null when it ends, so the next
    // round begins at the first entry again.
    DIR *handle = nullptr;
    char name[256];
    while (rt::next_dir_entry(d.c_str(), name, sizeof name, &handle) == 0) seen.insert(name);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(seen, (std::set<std::string>{"a", "b", ".hidden"})) << round;
  }
  DIR *handle = nullptr;
  char name[256];
  EXPECT_EQ(rt::next_dir_entry((d + "/none").c_str(), name, sizeof name, &handle), -1);
  // Room for one character and the NUL. A name that does not fit is passed over without ending the
  // walk, so a and b are found in whatever order the directory lists them.
  char tiny[2];
  std::set<std::string> seen;
  while (rt::next_dir_entry(d.c_str(), tiny, sizeof tiny, &handle) == 0) seen.insert(tiny);
  EXPECT_EQ(seen, (std::set<std::string>{"a", "b"}));  // ".hidden" does not fit
}

TEST_F(RegTree, EmptyDirectory) {
  std::string d = tr.root() + "/empty";
  sbxtest::mkdirs(d);
  EXPECT_TRUE(rt::is_dir_empty(d.c_str()));
  // A missing directory counts as empty, so a true result does not prove that the directory
  // exists.
  EXPECT_TRUE(rt::is_dir_empty((d + "/none").c_str()));
  put(d + "/f");
  EXPECT_FALSE(rt::is_dir_empty(d.c_str()));
}

}  // namespace
