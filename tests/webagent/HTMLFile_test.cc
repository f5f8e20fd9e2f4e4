// Page files: the naming rule and the copy of plain include files.
#include "webagent/HTMLFile.h"

#include <gtest/gtest.h>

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

}  // namespace
