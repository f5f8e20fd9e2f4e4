/*
 * Checks the tab-separated list of file, time and size records that HelpLog keeps on disk. One
 * test covers a single record; the others put a list in a private temporary root, through Save or
 * as raw bytes, and load it with a new HelpLog. They point the startup log into that root before
 * the first HelpLog is built, because a list file that cannot be opened is reported there.
 */
#include "webagent/HelpLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "webagent/StartupLog.h"

namespace {

using Records = std::vector<wa::HelpLogRecord>;

TEST(HelpLogRecord, LinesAndComparison) {
  // The line ends with a tab after the size and has no newline; ToLine gives the same text back
  // with the newline added.
  wa::HelpLogRecord r("/w/help/eng/contents.tpl\t1700000000\t512\t");
  EXPECT_EQ(r.GetFile(), "/w/help/eng/contents.tpl");
  EXPECT_EQ(r.GetTime(), "1700000000");
  EXPECT_EQ(r.GetSize(), "512");
  EXPECT_EQ(r.ToLine(), "/w/help/eng/contents.tpl\t1700000000\t512\t\n");
  // Without tabs the whole text is the file name, and the other two fields are empty rather than
  // an error.
  wa::HelpLogRecord partial("/only/file");
  EXPECT_EQ(partial.GetFile(), "/only/file");
  EXPECT_EQ(partial.GetTime(), "");
  EXPECT_EQ(partial.GetSize(), "");
  // Compared by file alone; SameAs looks at all three.
  wa::HelpLogRecord other_time("/w/help/eng/contents.tpl", "1", "512");
  EXPECT_TRUE(r == other_time);
  EXPECT_FALSE(r.SameAs(other_time));
  EXPECT_TRUE(wa::HelpLogRecord("a", "", "") < wa::HelpLogRecord("b", "", ""));
}

TEST(HelpLog, SavedListComparesUnchangedAndChanges) {
  sbxtest::TempRoot root;
  sbxtest::mkdirs(root.suite() + "/webagent/sysgen");
  wa::SetStartupLogPath(root.suite());
  const std::string path = root.root() + "/helpfile.log";
  const Records saved = {{"/a/contents.tpl", "100", "10"},
                         {"/a/index.tpl", "100", "20"},
                         {"/b/helpmap.js", "200", "30"}};
  {
    wa::HelpLog log(path);  // no file yet: empty, noted
    EXPECT_TRUE(log.GetRecorded().empty());
    EXPECT_NE(sbxtest::read_file(wa::GetStartupLogPath()).find("Unable to open file " + path),
              std::string::npos);
    // Nothing is recorded yet, so a list of three records counts as changed until Save has written
    // it.
    EXPECT_FALSE(log.IsUnchanged(saved));
    log.Save(saved);
  }
  EXPECT_EQ(sbxtest::read_file(path),
            "/a/contents.tpl\t100\t10\t\n/a/index.tpl\t100\t20\t\n/b/helpmap.js\t200\t30\t\n");

  Records more = saved;
  more.push_back({"/c/contents.tpl", "1", "1"});
  Records fewer(saved.begin(), saved.end() - 1);
  Records resized = saved;
  // Each variant differs in one field only, here size 20 to 21 and below time 200 to 201, so a
  // comparison by file name alone would miss both.
  resized[1] = {"/a/index.tpl", "100", "21"};
  Records touched = saved;
  touched[2] = {"/b/helpmap.js", "201", "30"};
  struct Case {
    const char *what;
    Records list;
    bool unchanged;
  } cases[] = {
      {"the same list", saved, true},     {"one file more", more, false},
      {"one file less", fewer, false},    {"a changed size", resized, false},
      {"a changed time", touched, false}, {"nothing", {}, false},
  };
  for (const auto &c : cases) {
    // A new log per case reads the saved file again, so no case depends on what an earlier
    // comparison did to the list in memory.
    wa::HelpLog log(path);
    EXPECT_EQ(log.IsUnchanged(c.list), c.unchanged) << c.what;
  }
}

TEST(HelpLog, RecordsOfOneFileAndTheConfirmedList) {
  sbxtest::TempRoot root;
  sbxtest::mkdirs(root.suite() + "/webagent/sysgen");
  wa::SetStartupLogPath(root.suite());
  const std::string path = root.root() + "/helpfile.log";
  root.write("helpfile.log", "/a\t1\t1\t\n/a\t2\t2\t\n/b\t1\t1\t\n");
  wa::HelpLog log(path);
  ASSERT_EQ(log.GetRecorded().size(), 3u);
  // One matching record removes both records of its file.
  EXPECT_TRUE(log.IsRecorded({"/a", "2", "2"}));
  // Of the three records both of /a are gone, including "1 1", which did not match; only /b is
  // left.
  ASSERT_EQ(log.GetRecorded().size(), 1u);
  EXPECT_EQ(log.GetRecorded()[0].GetFile(), "/b");
  // Asked again, the confirmed list answers (and keeps one copy).
  EXPECT_TRUE(log.IsRecorded({"/a", "2", "2"}));
  // This record was in the file, but it left the list with the first match, and the confirmed list
  // holds /a with "2 2", which differs in time and size.
  EXPECT_FALSE(log.IsRecorded({"/a", "1", "1"}));
  // The confirmed record is written along with the remaining one, and only once although it was
  // asked for twice.
  log.Write();
  EXPECT_EQ(sbxtest::read_file(path), "/a\t2\t2\t\n/b\t1\t1\t\n");

  // A line over 127 characters ends the reading.
  root.write("long.log", "/x\t1\t1\t\n" + std::string(130, 'y') + "\t1\t1\t\n/z\t1\t1\t\n");
  // Only /x is kept: the second line has 135 characters, and /z behind it is never reached.
  wa::HelpLog long_log(root.root() + "/long.log");
  EXPECT_EQ(long_log.GetRecorded().size(), 1u);
}

}  // namespace
