/*
 * Checks how a help list is cut into header, items and footer, how item names and local links are
 * read, and how two lists are joined and written out. Each test writes small help files below a
 * private web-agent directory, parses them by constructing a HelpFile, and compares the parts with
 * the expected text. Problems are not thrown but noted in the start-up log, which the fixture
 * places in the same private root, so the tests read that log to see them. Joining moves items, so
 * the source list is expected to be empty afterwards.
 */
#include "webagent/HelpFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "webagent/HelpItem.h"
#include "webagent/StartupLog.h"

namespace {

// A help directory below a web-agent directory, and the start-up log in the root.
class Help : public testing::Test {
 protected:
  // The log path is a process-wide setting, so it is pointed at the new root for each test. The
  // sysgen directory must exist because the write test expects only the level below it to be made.
  void SetUp() override {
    sbxtest::mkdirs(root_.suite() + "/webagent/sysgen");
    wa::SetStartupLogPath(root_.suite());
  }
  std::string write(const std::string &rel, const std::string &text) {
    root_.write("suite/webagent/" + rel, text);
    return root_.suite() + "/webagent/" + rel;
  }
  // Returns everything logged so far in the test, so later checks search for their message instead
  // of comparing the whole text.
  std::string startup_log() { return sbxtest::read_file(wa::GetStartupLogPath()); }
  static std::vector<std::string> names(const wa::HelpFile &f) {
    std::vector<std::string> out;
    for (const auto &i : f.GetItems()) out.push_back(i.GetName());
    return out;
  }
  sbxtest::TempRoot root_;
};

// Covers both ways an item can end: "Disks" has its own closing tag after a nested list, while
// "Cpu" has none and is ended by the outer list's end.
const char CONTENTS[] =
    "<html><head>Help</head>\n"
    "<body>\n"
    "<ul>\n"
    "<li><param name=\"Name\" value=\"Disks\"><param name=\"Local\" value=\"disks.htm\">Disks\n"
    "<ul>\n"
    "<li>nested <param name=\"Name\" value=\"Inner\">\n"
    "</ul>\n"
    "</li>\n"
    "<li><object><param name=\"Name\" value=\"Cpu\"></object>\n"
    "</ul>\n"
    "</body></html>\n";

TEST_F(Help, ParsesHeaderItemsAndFooter) {
  std::string path = write("disk/help/eng/contents.tpl", CONTENTS);
  wa::HelpFile f(path);
  // The header includes the line that opens the outer list, and the footer begins with the line
  // that closes it. The inner list's end must not be taken for the footer.
  EXPECT_EQ(f.GetHeader(), "<html><head>Help</head>\n<body>\n<ul>\n");
  EXPECT_EQ(f.GetFooter(), "</ul>\n</body></html>\n");
  EXPECT_EQ(names(f), (std::vector<std::string>{"Disks", "Cpu"}));
  // The part below "webagent", without the language directory and file name. The links further
  // down do keep "eng".
  EXPECT_EQ(f.GetDirectoryName(), "disk/help");
  // The nested list stays in its parent; the local link gets the file's directory.
  const std::string &disks = f.GetItems().front().GetLink();
  EXPECT_EQ(disks,
            "<li><param name=\"Name\" value=\"Disks\"><param name=\"Local\" "
            "value=\"/webagent/disk/help/eng/disks.htm\">Disks\n<ul>\n<li>nested <param "
            "name=\"Name\" value=\"Inner\">\n</ul>\n</li>\n");
  // A file that parses cleanly logs nothing.
  EXPECT_EQ(startup_log(), "");
}

TEST_F(Help, ItemNames) {
  // The first param that has both the name "Name" and a complete value decides. Params without
  // either are passed over, and if none fits the name is empty.
  struct Case {
    const char *text;
    const char *name;
  } cases[] = {
      {"<li><param name=\"Name\" value=\"Disks\">", "Disks"},
      {"<li><param value=\"x\"><param name=\"Name\" value=\"Second\">", "Second"},
      {"<li><param name=\"Name\"><param name=\"Name\" value=\"Later\">", "Later"},  // no value
      {"<li><param name=\"Local\" value=\"a.htm\">", ""},
      {"<li>no param at all", ""},
      {"<li><param name=\"Name\" value=\"Open", ""},  // no value end
      {"<li><param name=\"Name\" value=\"\">", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(wa::HelpItem::ParseParam(c.text), c.name) << c.text;

  // Every local link in an item gets the directory, not just the first. An empty directory, or a
  // param without a value, leaves the text as it was.
  wa::HelpItem two(
      "<li><param name=\"Local\" value=\"a.htm\"><param name=\"Local\" value=\"b.htm\">", "/d/");
  EXPECT_EQ(
      two.GetLink(),
      "<li><param name=\"Local\" value=\"/d/a.htm\"><param name=\"Local\" value=\"/d/b.htm\">");
  wa::HelpItem none("<li><param name=\"Local\" value=\"a.htm\">", "");
  EXPECT_EQ(none.GetLink(), "<li><param name=\"Local\" value=\"a.htm\">");
  wa::HelpItem dangling("<li><param name=\"Local\">", "/d/");
  EXPECT_EQ(dangling.GetLink(), "<li><param name=\"Local\">");
}

TEST_F(Help, UnparsableAndMissingFiles) {
  // A line with both "<li>" and "</ul>" stops the parse; the items before it stay.
  std::string bad = write("c/help/eng/index.tpl",
                          "<ul>\n<li><param name=\"Name\" value=\"A\">\n"
                          "<li><param name=\"Name\" value=\"B\">\n"
                          "<li><param name=\"Name\" value=\"C\"></ul>\n</body>\n");
  wa::HelpFile f(bad);
  EXPECT_EQ(names(f), std::vector<std::string>{"A"});  // B was still open
  // The parse stopped before it reached the list's end, so no footer was collected.
  EXPECT_EQ(f.GetFooter(), "");
  EXPECT_NE(startup_log().find("Unable to parse help file " + bad + "\n"), std::string::npos);

  std::string missing = root_.suite() + "/webagent/c/help/eng/none.tpl";
  wa::HelpFile m(missing);
  // A missing file still gives a usable object, just an empty one.
  EXPECT_TRUE(m.GetItems().empty());
  EXPECT_EQ(m.GetHeader(), "");
  EXPECT_NE(startup_log().find("Unable to open file " + missing + "\n"), std::string::npos);

  // A path without "webagent" is noted; its links are relative to the whole path.
  root_.write("other/help.tpl", "<ul>\n<li><param name=\"Local\" value=\"x.htm\">\n</ul>\n");
  wa::HelpFile o(root_.root() + "/other/help.tpl");
  EXPECT_EQ(o.GetDirectoryName(), "");
  EXPECT_NE(
      startup_log().find("Help file path problem in file " + root_.root() + "/other/help.tpl"),
      std::string::npos);
  ASSERT_EQ(o.GetItems().size(), 1u);
  EXPECT_NE(o.GetItems().front().GetLink().find("value=\"/" + root_.root() + "/other/x.htm\""),
            std::string::npos);

  // Header only; an item never closed is dropped; a line over 1023 characters ends the parse.
  wa::HelpFile header_only(write("h/help/eng/a.tpl", "just text\n"));
  // Without a list start, every line counts as header.
  EXPECT_EQ(header_only.GetHeader(), "just text\n");
  wa::HelpFile open_item(write("h/help/eng/b.tpl", "<ul>\n<li>one\n<li>two\n"));
  // "one" is completed by the next item's start, but "two" is still open at the end of the file
  // and is dropped.
  EXPECT_EQ(open_item.GetItems().size(), 1u);
  wa::HelpFile long_line(
      write("h/help/eng/c.tpl", "<ul>\n<li>one\n<li>" + std::string(1100, 'x') + "\n</ul>\n"));
  EXPECT_EQ(long_line.GetItems().size(), 0u);  // "one" was still open when the parse ended
  EXPECT_EQ(long_line.GetFooter(), "");
}

TEST_F(Help, MergeAppendAndWrite) {
  // Both lists are in name order and share the name "Disks", so the result shows the interleaving
  // as well as the order of equal names.
  wa::HelpFile a(write("a/help/eng/index.tpl",
                       "<ul>\n<li><param name=\"Name\" value=\"Alpha\">a1\n"
                       "<li><param name=\"Name\" value=\"Disks\">a2\n"
                       "<li><param name=\"Name\" value=\"Zeta\">a3\n</ul>\n"));
  wa::HelpFile b(write("b/help/eng/index.tpl",
                       "<ul>\n<li><param name=\"Name\" value=\"Beta\">b1\n"
                       "<li><param name=\"Name\" value=\"Disks\">b2\n</ul>\n"));
  a.MergeByName(b);
  EXPECT_TRUE(b.GetItems().empty());
  std::vector<std::string> texts;
  for (const auto &i : a.GetItems()) texts.push_back(i.GetLink());
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "<li><param name=\"Name\" value=\"Alpha\">a1\n",
                       "<li><param name=\"Name\" value=\"Beta\">b1\n",
                       "<li><param name=\"Name\" value=\"Disks\">a2\n",  // ours first
                       "<li><param name=\"Name\" value=\"Disks\">b2\n",
                       "<li><param name=\"Name\" value=\"Zeta\">a3\n"}));

  // These items have no names, so only their position can order them: all of c's, then all of d's.
  wa::HelpFile c(write("c/help/eng/contents.tpl", "<ul>\n<li>c1\n</ul>\n"));
  wa::HelpFile d(write("d/help/eng/contents.tpl", "<ul>\n<li>d1\n<li>d2\n</ul>\n"));
  c.Append(d);
  EXPECT_TRUE(d.GetItems().empty());
  std::string out = root_.suite() + "/webagent/sysgen/new/contents.tpl";
  c.Write(out);
  // Header, items and footer are each followed by one more newline. The item text "<li>c1\n"
  // already ends in one, which gives the blank line after it.
  EXPECT_EQ(sbxtest::read_file(out), "<ul>\n\n<li>c1\n\n<li>d1\n\n<li>d2\n\n</ul>\n\n");
  struct stat st {};
  ASSERT_EQ(stat((root_.suite() + "/webagent/sysgen/new").c_str(), &st), 0);
  // Write made the missing directory itself, open to its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // An output that cannot be made is noted.
  c.Write(root_.root() + "/no/such/dir/x.tpl");
  EXPECT_NE(startup_log().find("Unable to create directory " + root_.root() + "/no/such/dir"),
            std::string::npos);
  EXPECT_NE(startup_log().find("Unable to open file " + root_.root() + "/no/such/dir/x.tpl"),
            std::string::npos);
}

}  // namespace
