// The template tokenizer: what counts as a tag, what passes into the page unchanged, and the
// in-script flag that carries over chunks and templates.
#include "webagent/TemplateFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "webagent/Errors.h"
#include "webagent/HTMLFile.h"

namespace {

// The two fields complement each other: a tag that was recognised shows up in names and is gone
// from page, while a look-alike is absent from names and stays in page.
struct Tokens {
  std::vector<std::string> names;  // "name/mode" for each token
  std::string page;                // what reached the page file
};

class TemplateFileTest : public ::testing::Test {
 protected:
  // The in-script flag is static and outlives each TemplateFile, so a test that leaves it up would
  // change how the next one reads comments.
  void SetUp() override { wa::TemplateFile::SetInScript(false); }
  void TearDown() override { wa::TemplateFile::SetInScript(false); }

  // Runs one template through the tokenizer until NextToken returns the empty string. It does not
  // reset the in-script flag, which lets a test call it twice and watch the flag carry over.
  Tokens tokenize(const std::string &text) {
    root_.write("t.tpl", text);
    Tokens out;
    {
      // The inner block destroys the HTMLFile before the page is read back, so the comparison sees
      // the finished file.
      wa::HTMLFile page(root_.root() + "/page.htm");
      wa::TemplateFile tmpl(root_.root() + "/t.tpl");
      for (std::string t = tmpl.NextToken(page); !t.empty(); t = tmpl.NextToken(page)) {
        // The mode belongs to the latest token and is therefore read before the next NextToken
        // call. "<!sysName.raw>" is recorded as "sysName/1".
        out.names.push_back(t + "/" + std::to_string(tmpl.GetTagMode()));
      }
    }
    out.page = sbxtest::read_file(root_.root() + "/page.htm");
    return out;
  }

  sbxtest::TempRoot root_;
};

struct Case {
  const char *name;
  std::string text;
  std::vector<std::string> tokens;
  std::string page;
};

TEST_F(TemplateFileTest, TagsTextAndLookAlikes) {
  // With "<!" in front, a name of 1021 characters fills a stretch of 1023. The token is cut there,
  // and the other 79 characters of the 1100 go to the page as text, followed by ">.".
  const std::string long_name(1100, 'n');
  const std::vector<Case> cases = {
      {"plain tag", "a<!sysName>b", {"sysName/0"}, "ab"},
      {"raw suffix", "<!sysName.raw>", {"sysName/1"}, ""},
      {"access suffix any case", "<!sysName.ACCESS>", {"sysName/2"}, ""},
      {"other suffix stays", "<!sysName.other>", {"sysName.other/0"}, ""},
      {"include", "<!#/header.tpl>x", {"#/header.tpl/0"}, "x"},
      {"doctype", "<!DOCTYPE html>\n<p>", {}, "<!DOCTYPE html>\n<p>"},
      {"doctype lower case", "<!doctype html><!a>", {"a/0"}, "<!doctype html>"},
      {"comment outside script", "<!-- <!sysName> -->x", {}, "<!-- <!sysName> -->x"},
      {"comment over lines with a '>'",
       "<!-- a > b\n<!sysName>\n c -->\n<!t>",
       {"t/0"},
       "<!-- a > b\n<!sysName>\n c -->\n"},
      {"empty comment", "<!---->y<!t>", {"t/0"}, "<!---->y"},
      {"not a name", "<!-x> <!.y>", {}, "<!-x> <!.y>"},
      {"a '<' before a tag in one stretch", "x<y <!sysName>z", {"sysName/0"}, "x<y z"},
      {"element, then a tag", "<b><!a></b>", {"a/0"}, "<b></b>"},
      {"tag at the end without '>'", "q<!abc", {"abc/0"}, "q"},
      {"tag cut by the buffer size",
       "<!" + long_name + ">.",
       {long_name.substr(0, 1021) + "/0"},
       long_name.substr(1021) + ">."},
  };
  for (const auto &c : cases) {
    Tokens t = tokenize(c.text);
    EXPECT_EQ(t.names, c.tokens) << c.name;
    EXPECT_EQ(t.page, c.page) << c.name;
    // No row here opens a script, so neither comments nor look-alike tags may raise the flag.
    EXPECT_FALSE(wa::TemplateFile::InScript()) << c.name;
  }
}

TEST_F(TemplateFileTest, Scripts) {
  // Inside a script an HTML comment no longer shields its tags, because scripts were often wrapped
  // in one. What shields a tag here is a "//" before it on the same line: "// <!sysName>" stays as
  // text, while in "// c\nv=<!a>;" the line break ends the comment and the tag is returned.
  const std::vector<Case> cases = {
      {"tag inside a script",
       "<script>v='<!sysName>';</script>",
       {"sysName/0"},
       "<script>v='';</script>"},
      {"tag after a line comment",
       "<script>\nx = 1; // <!sysName>\n</script>",
       {},
       "<script>\nx = 1; // <!sysName>\n</script>"},
      {"line comment ended before the tag",
       "<script>// c\nv=<!a>;</script>",
       {"a/0"},
       "<script>// c\nv=;</script>"},
      {"code wrapped in a comment",
       "<SCRIPT><!--\nv=<!a>;\n//-->\n</SCRIPT>",
       {"a/0"},
       "<SCRIPT><!--\nv=;\n//-->\n</SCRIPT>"},
      {"'//' before the tag in the comment's chunk",
       "<script><!-- // <!a>\n--></script>",
       {},
       "<script><!-- // <!a>\n--></script>"},
      {"comments in a script are not copied whole",
       "<script><!-- x --><!b></script>",
       {"b/0"},
       "<script><!-- x --></script>"},
  };
  for (const auto &c : cases) {
    Tokens t = tokenize(c.text);
    EXPECT_EQ(t.names, c.tokens) << c.name;
    EXPECT_EQ(t.page, c.page) << c.name;
    // Each script above is closed, in upper or lower case, so the flag must be down again.
    EXPECT_FALSE(wa::TemplateFile::InScript()) << c.name;
  }
}

TEST_F(TemplateFileTest, ScriptFlagCrossesChunksAndTemplates) {
  // A script longer than one 1023-character chunk keeps its flag.
  std::string filler(3000, 'x');
  // The filler alone spans more than two chunks. The tag sits in a comment, so it comes back as a
  // token only if the flag raised by the first chunk is still up when the comment is reached.
  Tokens t = tokenize("<script>" + filler + "<!-- y <!a> --></script>");
  EXPECT_EQ(t.names, std::vector<std::string>{"a/0"});
  EXPECT_FALSE(wa::TemplateFile::InScript());

  // A template that opens a script and never closes it leaves the flag up for the next one,
  // where a comment holding a tag is then expanded, until a closing script tag.
  tokenize("<script>var a = 1;");
  EXPECT_TRUE(wa::TemplateFile::InScript());
  // One template shows both states: the comment before the closing script tag has its tag
  // expanded, and the comment after it is copied whole, with "<!c>" left in the page.
  t = tokenize("<!-- <!b> --></script><!-- <!c> -->");
  EXPECT_EQ(t.names, std::vector<std::string>{"b/0"});
  EXPECT_EQ(t.page, "<!--  --></script><!-- <!c> -->");
  EXPECT_FALSE(wa::TemplateFile::InScript());
}

TEST_F(TemplateFileTest, EveryCharacterButTheTagsReachesThePage) {
  std::string text;
  // The rows are 24 to 28 characters long and 5380 in total, so the text crosses several
  // 1023-character chunks, and a tag or element split at a border must still come out whole.
  for (int i = 0; i < 200; ++i)
    text += "<td class=c>" + std::to_string(i) + "<!v" + std::to_string(i) + "></td>\n";
  Tokens t = tokenize(text);
  ASSERT_EQ(t.names.size(), 200u);
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "<td class=c>" + std::to_string(i) + "</td>\n";
  EXPECT_EQ(t.page, expected);
}

TEST_F(TemplateFileTest, MissingTemplateIsAFileError) {
  // The exception is caught by hand because its text is checked too: the path follows the message
  // directly, with no space between them.
  try {
    wa::TemplateFile tmpl(root_.root() + "/none.tpl");
    FAIL();
  } catch (const wa::file_error &e) {
    EXPECT_EQ(std::string(e.what()),
              "Could not open template (*.tpl) file." + root_.root() + "/none.tpl");
  }
}

TEST_F(TemplateFileTest, AnUnreadableTemplateRendersNothing) {
  // A directory opens but cannot be read: no token and an empty page, as at the end of a file.
  ASSERT_EQ(mkdir((root_.root() + "/dir.tpl").c_str(), 0700), 0);
  {
    wa::HTMLFile page(root_.root() + "/page.htm");
    wa::TemplateFile tmpl(root_.root() + "/dir.tpl");
    // Unlike a missing file, this one passes the constructor, so the failure only shows as an
    // empty token. The second call checks that the end state holds.
    EXPECT_EQ(tmpl.NextToken(page), "");
    EXPECT_EQ(tmpl.NextToken(page), "");
  }
  EXPECT_EQ(sbxtest::read_file(root_.root() + "/page.htm"), "");
}

TEST(TemplatePaths, NormalizeAndExtensions) {
  // Backslashes become slashes and letters become lower case, which matters because the extension
  // checks below are case-sensitive.
  EXPECT_EQ(wa::NormalizePath("\\A\\B/Index.TPL"), "/a/b/index.tpl");
  struct {
    const char *path;
    bool tpl, tpf;
  } cases[] = {{"a/b.tpl", true, false},  {"a/b.tpf", false, true},      {"a.tpl/b", false, false},
               {"a/b.TPL", false, false}, {"a/b.tpl.htm", false, false}, {"noext", false, false}};
  // Only the end of the path counts: a directory called "a.tpl" or a further ".htm" does not make
  // a template.
  for (const auto &c : cases) {
    EXPECT_EQ(wa::IsTemplateFile(c.path), c.tpl) << c.path;
    EXPECT_EQ(wa::IsTemplateFragment(c.path), c.tpf) << c.path;
  }
}

}  // namespace
