// Page files: the naming rule and the copy of plain include files.
#include "webagent/HTMLFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/fixtures.h"
#include "webagent/Errors.h"

namespace {

TEST(HTMLFile, OutputNames) {
  struct {
    const char *path;
    const char *name;  // "" when naming fails
  } cases[] = {
      {"/opt/veltra/webagent/webagent/eng/index.tpl", "/opt/veltra/webagent/html_data/index.htm"},
      {"/opt/veltra/webagent/webagent/jpn/index.tpl", "/opt/veltra/webagent/html_data/index.htm"},
      {"/opt/veltra/webagent/webagent/ger/ext/menu.tpf", "/opt/veltra/webagent/html_data/menu.frm"},
      {"/opt/veltra/webagent/eng/index.tpl", "/opt/veltra/webagent/html_data/index.htm"},
      {"/opt/veltra/webagent/page.x.tpl", "/opt/veltra/webagent/html_data/page.x.htm"},
      {"webagent/eng/a.tpl", "/html_data/a.htm"},
      {"/a/b/index.tpl", ""},
      {"/index.tpl", ""},
      {"index.tpl", ""},
      {"/opt/veltra/webagent/noext", ""},
  };
  for (const auto &c : cases) {
    if (*c.name != '\0') {
      EXPECT_EQ(wa::HTMLFile::GetOutputName(c.path), c.name) << c.path;
      continue;
    }
    try {
      wa::HTMLFile::GetOutputName(c.path);
      ADD_FAILURE() << c.path;
    } catch (const wa::file_error &e) {
      EXPECT_EQ(std::string(e.what()).rfind("Could not create HTM file.", 0), 0u) << c.path;
    }
  }
}

TEST(HTMLFile, OutputNamesBelowAPrivateRoot) {
  sbxtest::TempRoot root;  // its name may hold capitals and is kept as it is
  EXPECT_EQ(wa::HTMLFile::GetOutputName(root.suite() + "/opt/veltra/webagent/webagent/eng/a.tpl"),
            root.suite() + "/opt/veltra/webagent/html_data/a.htm");
}

TEST(HTMLFile, PlainIncludesAreCopiedLineByLine) {
  sbxtest::TempRoot root;
  const std::string long_line(3000, 'x');
  struct {
    std::string content, page;
  } cases[] = {
      {"a\nb\n", "a\nb\n\n"},
      {"a\r\nb", "a\r\nb\n"},
      {"", "\n"},
      {long_line + "\nnext\n", long_line.substr(0, 2047) + "\n"},
  };
  for (const auto &c : cases) {
    root.write("inc.js", c.content);
    {
      wa::HTMLFile page(root.root() + "/page.htm");
      page.CopyIncludeFile(root.root() + "/inc.js");
    }
    EXPECT_EQ(sbxtest::read_file(root.root() + "/page.htm"), c.page);
  }
  wa::HTMLFile page(root.root() + "/page.htm");
  EXPECT_THROW(page.CopyIncludeFile(root.root() + "/none.js"), wa::file_error);
  EXPECT_THROW(wa::HTMLFile(root.root() + "/no/such/dir/page.htm"), wa::file_error);
}

// A page file is made with mode 0664 the first time and written over later, keeping its mode
// and cut to the new page's length; one that cannot be written is an error.
TEST(HTMLFile, PageFilesAreMadeOnceAndWrittenOver) {
  sbxtest::TempRoot root;
  const std::string name = root.root() + "/page.htm";
  mode_t old_mask = umask(0);
  {
    wa::HTMLFile page(name);
    page.Write("first page, the longer one");
    EXPECT_TRUE(page.Close());
  }
  umask(old_mask);
  struct stat st {};
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  ASSERT_EQ(chmod(name.c_str(), 0600), 0);
  {
    wa::HTMLFile page(name);
    page.Write("second");
  }
  EXPECT_EQ(sbxtest::read_file(name), "second");
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  if (geteuid() != 0) {  // root writes whatever the mode says
    ASSERT_EQ(chmod(name.c_str(), 0444), 0);
    EXPECT_THROW(wa::HTMLFile{name}, wa::file_error);
  }
  ASSERT_EQ(mkdir((root.root() + "/dir.htm").c_str(), 0755), 0);
  EXPECT_THROW(wa::HTMLFile{root.root() + "/dir.htm"}, wa::file_error);
}

// The file cut at the close is the one written, whatever its name points to by then; pages
// longer than the write buffer arrive whole, and a write that fails is reported.
TEST(HTMLFile, TheFileWrittenIsTheOneCut) {
  sbxtest::TempRoot root;
  const std::string name = root.root() + "/page.htm";
  std::string big;
  for (int i = 0; big.size() < 20000; ++i) big += std::to_string(i) + ",";
  {
    wa::HTMLFile page(name);
    page.Write(big);
    EXPECT_TRUE(page.Close());
  }
  EXPECT_EQ(sbxtest::read_file(name), big);
  const std::string other(100, 'o');
  root.write("other.htm", other);
  {
    wa::HTMLFile page(name);
    page.Write("short");
    ASSERT_EQ(rename((root.root() + "/other.htm").c_str(), name.c_str()), 0);
    EXPECT_TRUE(page.Close());
  }
  EXPECT_EQ(sbxtest::read_file(name), other);
  wa::HTMLFile full("/dev/full");
  full.Write(big);
  EXPECT_FALSE(full.Close());
}

}  // namespace
