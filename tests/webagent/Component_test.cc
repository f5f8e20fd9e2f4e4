/*
 * Loads web-agent components from ini files in a private directory and checks which are accepted,
 * how they are sorted and how their fields are read, then how their help files are merged into
 * sysgen. LoadAll drives the whole path: it resets sysgen, reads and sorts the ini files and
 * merges the help, while MergeHelp and ResetSysgenDir are also called alone. The component list is
 * static and shared by all tests, so the fixture empties it before and after each one. The results
 * are read back from the files written.
 */
#include "webagent/Component.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "webagent/StartupLog.h"

namespace {

// A web-agent directory below a private root, with the start-up log in its sysgen.
class Components : public testing::Test {
 protected:
  // The log path is set anew for each test because every fixture has its own root;
  // read("sysgen/webagent.log") relies on it.
  void SetUp() override {
    wa::Component::DeleteAll();
    dir_ = root_.suite() + "/webagent/";
    sbxtest::mkdirs(dir_);
    wa::SetStartupLogPath(root_.suite());
  }
  void TearDown() override { wa::Component::DeleteAll(); }
  void write(const std::string &rel, const std::string &text) {
    root_.write("suite/webagent/" + rel, text);
  }
  std::string read(const std::string &rel) { return sbxtest::read_file(dir_ + rel); }
  // First and Next take no argument, so the position is kept by the class itself. Two such loops
  // cannot be nested.
  static std::vector<std::string> files() {
    std::vector<std::string> out;
    for (wa::Component *c = wa::Component::First(); c != nullptr; c = wa::Component::Next()) {
      out.push_back(c->GetFile());
    }
    return out;
  }
  sbxtest::TempRoot root_;
  std::string dir_;
};

// Lines end in CRLF, as opposed to the plain LF of other files here, so both endings are covered.
// extra goes in as it is and has to bring its own line ends.
std::string component_ini(const std::string &name, const std::string &extra = "") {
  return "[AgentConfiguration]\r\nName=" + name + "\r\n" + extra;
}

TEST_F(Components, LoadOrderSkipsAndFields) {
  write("vlagent.ini", component_ini("Agent"));
  write("apache.ini", component_ini("Apache"));
  write("vltdisk.ini", component_ini("Disk"));
  write("zeta.ini", component_ini("Zeta"));
  write("VLTWBSD.INI", component_ini("Server"));
  write("noconfig.ini", "[Other]\nName=x\n");
  // The section is there but has no keys; the Name below belongs to [Next] and must not be picked
  // up.
  write("empty.ini", "[AgentConfiguration]\n[Next]\nName=y\n");
  write("notes.txt", component_ini("Text"));
  write("fields.ini",
        "[AgentConfiguration]\n"
        "Name=Disk\\Agent\nManufacturer=Maker\\Inc\nVersion=1\\2\nLink=a\\b.htm\n"
        "Description=d\\e\nCompiledMib=mibs\\diskmib.bin\nNavigationFile=nav\\menu.tpl\n"
        "HelpContents=help\\contents.tpl\nHelpIndex=help\\index.tpl\nHelpMap=help\\map.js\n");
  wa::Component::LoadAll(dir_);

  // Names starting with "vl" come after all others, and each of the two groups is in byte order.
  // Five of the nine files written are left: VLTWBSD.INI is skipped by name, noconfig.ini has no
  // component section, empty.ini has nothing in it, and notes.txt is no ini file.
  EXPECT_EQ(files(), (std::vector<std::string>{"apache.ini", "fields.ini", "zeta.ini",
                                               "vlagent.ini", "vltdisk.ini"}));
  EXPECT_EQ(wa::Component::Count(), 5u);
  EXPECT_EQ(wa::Component::GetPath(), dir_);
  // The lookup ignores case, unlike the sort prefix.
  EXPECT_TRUE(wa::Component::Exists("APACHE.INI"));
  EXPECT_FALSE(wa::Component::Exists("noconfig.ini"));
  EXPECT_FALSE(wa::Component::Exists("VLTWBSD.INI"));

  // Index 1 is fields.ini in the sorted order checked above.
  const wa::Component *f = wa::Component::List()[1].get();
  // Backslashes become forward slashes in every field here but the version, which stays 1\2.
  struct Case {
    std::string got, want;
  } cases[] = {
      {f->GetName(), "Disk/Agent"},
      {f->GetMfr(), "Maker/Inc"},
      {f->GetVer(), "1\\2"},
      {f->GetLnk(), "a/b.htm"},
      {f->GetDesc(), "d/e"},
      {f->GetMib(), "mibs/diskmib.bin"},
      {f->GetMenu(), "nav/menu.tpl"},
      {f->GetCntnts(), "help/contents.tpl"},
      {f->GetIdx(), "help/index.tpl"},
      {f->GetMap(), "help/map.js"},
      {wa::Component::List()[0]->GetMap(), ""},  // a missing key is empty
  };
  for (const auto &c : cases) EXPECT_EQ(c.got, c.want);

  // Every ini file read is logged, also one without a component.
  std::string log = read("sysgen/webagent.log");
  for (const char *name : {"vlagent.ini", "apache.ini", "noconfig.ini", "empty.ini"}) {
    EXPECT_NE(log.find("Adding component " + dir_ + name + "\n"), std::string::npos) << name;
  }
  // These two are never opened as components, so they leave no line in the log.
  EXPECT_EQ(log.find("VLTWBSD.INI"), std::string::npos);
  EXPECT_EQ(log.find("notes.txt"), std::string::npos);
}

TEST_F(Components, SortRules) {
  // The "vl" rule comes before the byte order, so zeta.ini sorts ahead of vl.ini. Vlx.ini lacks
  // the exact prefix and sorts as an ordinary name; there 'V' is less than 'a', since upper case
  // comes first in ASCII.
  struct Case {
    const char *a, *b;
    bool less;
  } cases[] = {
      {"apache.ini", "vlagent.ini", true},
      {"vlagent.ini", "apache.ini", false},
      {"vlagent.ini", "vltdisk.ini", true},
      {"zeta.ini", "vl.ini", true},
      {"Vlx.ini", "apache.ini", true},  // the prefix is compared with case
      {"B.ini", "a.ini", true},         // byte order
      {"a.ini", "a.ini", false},
  };
  for (const auto &c : cases) {
    wa::Component::DeleteAll();
    wa::Component *a = wa::Component::Add({.file = c.a});
    wa::Component *b = wa::Component::Add({.file = c.b});
    EXPECT_EQ(wa::Component::Less(*a, *b), c.less) << c.a << " < " << c.b;
  }
  EXPECT_TRUE(wa::Component::IsMakerComponent("vltdisk.ini"));
  EXPECT_TRUE(wa::Component::IsMakerComponent("vl.ini"));
  EXPECT_FALSE(wa::Component::IsMakerComponent("VLdisk.ini"));
  EXPECT_FALSE(wa::Component::IsMakerComponent("avl.ini"));

  // Equal names keep their load order.
  wa::Component::DeleteAll();
  wa::Component::Add({.file = "vlb.ini", .name = "first"});
  wa::Component::Add({.file = "a.ini"});
  wa::Component::Add({.file = "vlb.ini", .name = "second"});
  // Two entries with one file name are allowed in the list, and only their name field shows
  // whether the sort kept their order.
  wa::Component::Sort();
  ASSERT_EQ(wa::Component::Count(), 3u);
  EXPECT_EQ(wa::Component::List()[0]->GetFile(), "a.ini");
  EXPECT_EQ(wa::Component::List()[1]->GetName(), "first");
  EXPECT_EQ(wa::Component::List()[2]->GetName(), "second");
  EXPECT_EQ(wa::Component::First()->GetFile(), "a.ini");
}

TEST_F(Components, PathHelpers) {
  // The language goes in before the last separator of either kind, and the rest of the path stays
  // untouched. In the third case the last one is the backslash before map.js, so the result is
  // /w\help/x/fre\map.js. A path without a separator is returned as it is.
  struct Case {
    const char *path, *language, *want;
  } cases[] = {
      {"/w/help/contents.tpl", "/eng", "/w/help/eng/contents.tpl"},
      {"c:\\w\\help\\index.tpl", "/jpn", "c:\\w\\help/jpn\\index.tpl"},
      {"/w\\help/x\\map.js", "/fre", "/w\\help/x/fre\\map.js"},
      {"contents.tpl", "/eng", "contents.tpl"},
  };
  for (const auto &c : cases) EXPECT_EQ(wa::InsertLanguageDir(c.path, c.language), c.want);
  EXPECT_EQ(wa::ForwardSlashes("a\\b\\c/d"), "a/b/c/d");

  write("help/file.tpl", "12345");
  std::string time, size;
  // Both results are decimal text: the size in bytes and the modification time in whole seconds.
  ASSERT_TRUE(wa::GetFileTimeAndSize(dir_ + "help/file.tpl", time, size));
  EXPECT_EQ(size, "5");
  struct stat st {};
  ASSERT_EQ(stat((dir_ + "help/file.tpl").c_str(), &st), 0);
  EXPECT_EQ(time, std::to_string(st.st_mtime));
  EXPECT_TRUE(wa::FileExists(dir_ + "help/file.tpl"));
  EXPECT_FALSE(wa::FileExists(dir_ + "help/none.tpl"));
  EXPECT_FALSE(wa::GetFileTimeAndSize(dir_ + "help/none.tpl", time, size));
}

// Two components' help: a (another maker's) with English and Japanese lists, vlb (the
// maker's) with English ones only, and a help map each.
class HelpMerge : public Components {
 protected:
  // The ini files name help paths without a language, such as a/help/contents.tpl, while the lists
  // lie one level deeper in eng or jpn. The help maps are the exception and have no language
  // directory. After sorting, the components come as a, c, vlb.
  void SetUp() override {
    Components::SetUp();
    write("a.ini", component_ini("A",
                                 "HelpContents=a\\help\\contents.tpl\r\n"
                                 "HelpIndex=a\\help\\index.tpl\r\nHelpMap=a\\help\\map.js\r\n"));
    write("vlb.ini", component_ini("B",
                                   "HelpContents=b/help/contents.tpl\r\n"
                                   "HelpIndex=b/help/index.tpl\r\nHelpMap=b/help/map.js\r\n"));
    // No language has this file, so c adds nothing to the merge except a line in the log.
    write("c.ini", component_ini("C", "HelpContents=c/help/missing.tpl\r\n"));
    write("a/help/eng/contents.tpl", list({"a-eng-1", "a-eng-2"}));
    write("a/help/jpn/contents.tpl", list({"a-jpn-1"}));
    write("a/help/eng/index.tpl", list({"Disks", "Zeta"}));
    write("b/help/eng/contents.tpl", list({"b-eng-1"}));
    write("b/help/eng/index.tpl", list({"Alpha", "Memory"}));
    write("a/help/map.js", "var a = 1;\n");
    write("b/help/map.js", "var b = 2;\n");
  }
  // A help list whose items are named (and say) the given names.
  static std::string list(std::vector<std::string> names) {
    std::string text = "<html>\n<ul>\n";
    // The name stands in the value attribute, which merged_names reads back.
    for (const auto &n : names) text += "<li><param name=\"Name\" value=\"" + n + "\">" + n + "\n";
    return text + "</ul>\n</html>\n";
  }
  // The names in a merged list, in order.
  std::vector<std::string> merged_names(const std::string &rel) {
    std::vector<std::string> out;
    std::string text = read(rel);
    for (size_t at = text.find("value=\""); at != std::string::npos;
         at = text.find("value=\"", at + 1)) {
      // 7 is the length of value=" and so leads to the first character of the name.
      size_t start = at + 7;
      out.push_back(text.substr(start, text.find('"', start) - start));
    }
    return out;
  }
};

TEST_F(HelpMerge, ContentsIndexesLanguagesAndMap) {
  wa::Component::LoadAll(dir_);
  using Names = std::vector<std::string>;
  // jpn exists because a has a Japanese contents list. vlb has none, so its English one is used
  // there, and for the Japanese index both components fall back to English. Contents follow the
  // component order, while index items are interleaved: Alpha and Memory from vlb, Disks and Zeta
  // from a.
  struct Case {
    const char *output;
    Names names;
  } cases[] = {
      {"sysgen/eng/contents.tpl", {"a-eng-1", "a-eng-2", "b-eng-1"}},  // appended
      {"sysgen/jpn/contents.tpl", {"a-jpn-1", "b-eng-1"}},             // English fallback
      {"sysgen/eng/index.tpl", {"Alpha", "Disks", "Memory", "Zeta"}},  // merged by name
      {"sysgen/jpn/index.tpl", {"Alpha", "Disks", "Memory", "Zeta"}},
  };
  for (const auto &c : cases) EXPECT_EQ(merged_names(c.output), c.names) << c.output;
  EXPECT_EQ(read("sysgen/helpmap.js"), "var a = 1;\nvar b = 2;\n");
  // No component has help in these languages, so no directory is made just to hold English copies.
  for (const char *lang : {"fre", "ger", "spa", "ita"}) {
    EXPECT_FALSE(sbxtest::file_exists(dir_ + "sysgen/" + lang)) << lang;
  }
  // The merged list keeps the first file's header and footer.
  std::string eng = read("sysgen/eng/contents.tpl");
  // rfind with position 0 matches only at the very start of the text.
  EXPECT_EQ(eng.rfind("<html>\n<ul>\n\n<li>", 0), 0u);
  EXPECT_NE(eng.find("</ul>\n</html>\n\n"), std::string::npos);
  // The record of the merge names every file used.
  EXPECT_NE(read("sysgen/helpfile.log").find(dir_ + "a/help/jpn/contents.tpl\t"),
            std::string::npos);
  EXPECT_NE(read("sysgen/webagent.log")
                .find("Help file from config file not found:  c/help/missing.tpl\n"),
            std::string::npos);
}

TEST_F(HelpMerge, UnchangedHelpIsNotMergedAgainAndSurvivesARestart) {
  wa::Component::LoadAll(dir_);
  const std::string first = read("sysgen/eng/contents.tpl");
  ASSERT_FALSE(first.empty());

  // An unchanged log leaves the outputs as they are.
  write("sysgen/eng/contents.tpl", "marker");
  wa::Component::MergeHelp(dir_ + "sysgen");
  EXPECT_EQ(read("sysgen/eng/contents.tpl"), "marker");

  // A help file of another size merges everything again.
  write("b/help/eng/contents.tpl", list({"b-eng-1", "b-eng-2"}));
  wa::Component::MergeHelp(dir_ + "sysgen");
  EXPECT_EQ(merged_names("sysgen/eng/contents.tpl"),
            (std::vector<std::string>{"a-eng-1", "a-eng-2", "b-eng-1", "b-eng-2"}));

  // A restart clears the language directories and still ends with the merged help.
  wa::Component::DeleteAll();
  wa::Component::LoadAll(dir_);
  EXPECT_EQ(merged_names("sysgen/eng/contents.tpl"),
            (std::vector<std::string>{"a-eng-1", "a-eng-2", "b-eng-1", "b-eng-2"}));
  EXPECT_EQ(merged_names("sysgen/jpn/index.tpl"),
            (std::vector<std::string>{"Alpha", "Disks", "Memory", "Zeta"}));
  EXPECT_EQ(read("sysgen/helpmap.js"), "var a = 1;\nvar b = 2;\n");
}

TEST_F(Components, NoHelpFilesNoMerge) {
  write("a.ini", component_ini("A"));
  wa::Component::LoadAll(dir_);
  EXPECT_FALSE(sbxtest::file_exists(dir_ + "sysgen/helpmap.js"));
  EXPECT_FALSE(sbxtest::file_exists(dir_ + "sysgen/eng"));
}

// The reset empties and removes language directories and deletes helpfile.log. Without that record
// the next merge cannot take the help for unchanged, so the removed lists are made again. The jpn
// directory survives because a file is left in it.
TEST_F(Components, SysgenReset) {
  write("sysgen/eng/contents.tpl", "x");
  write("sysgen/eng/index.tpl", "x");
  write("sysgen/jpn/README", "kept: no '.' in its name");
  write("sysgen/.keep/a.b", "dot directories are left alone");
  write("sysgen/helpmap.js", "kept");
  write("sysgen/helpfile.log", "/x\t1\t1\t\n");
  wa::Component::ResetSysgenDir(dir_ + "sysgen");
  EXPECT_FALSE(sbxtest::file_exists(dir_ + "sysgen/eng"));
  EXPECT_TRUE(sbxtest::file_exists(dir_ + "sysgen/jpn/README"));
  EXPECT_TRUE(sbxtest::file_exists(dir_ + "sysgen/.keep/a.b"));
  EXPECT_TRUE(sbxtest::file_exists(dir_ + "sysgen/helpmap.js"));
  EXPECT_FALSE(sbxtest::file_exists(dir_ + "sysgen/helpfile.log"));

  // A missing sysgen is made with mode 0700; one that cannot be made is logged.
  std::string fresh = root_.root() + "/fresh";
  sbxtest::mkdirs(fresh);
  wa::Component::ResetSysgenDir(fresh + "/sysgen");
  struct stat st {};
  ASSERT_EQ(stat((fresh + "/sysgen").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The parent directories do not exist either, and the reset does not create them, so making
  // sysgen fails here. The message goes to the log path set in SetUp, not to the directory that
  // could not be made.
  wa::Component::ResetSysgenDir(root_.root() + "/no/such/sysgen");
  EXPECT_NE(read("sysgen/webagent.log")
                .find("Unable to create directory " + root_.root() + "/no/such/sysgen\n"),
            std::string::npos);
}

}  // namespace
