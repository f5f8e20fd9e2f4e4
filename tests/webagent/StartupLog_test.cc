/*
 * Checks the start-up log through the real file system. SetStartupLogPath derives the log's place
 * from a suite directory, and writeLogFile then empties the file on its first line and appends
 * after that. The path is process-wide state, so each test sets its own before writing.
 */
#include "webagent/StartupLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/fixtures.h"

namespace {

TEST(StartupLog, FirstLineEmptiesTheOldLogAndLaterOnesAppend) {
  sbxtest::TempRoot root;
  // Old content has to be there first, or the emptying could not be told from a plain append.
  root.write("suite/webagent/sysgen/webagent.log", "from the last run\n");
  wa::SetStartupLogPath(root.suite());
  const std::string path = root.suite() + "/webagent/sysgen/webagent.log";
  EXPECT_EQ(wa::GetStartupLogPath(), path);
  wa::writeLogFile("Adding component /x/a.ini");
  EXPECT_EQ(sbxtest::read_file(path), "Adding component /x/a.ini\n");
  wa::writeLogFile("second");
  EXPECT_EQ(sbxtest::read_file(path), "Adding component /x/a.ini\nsecond\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);

  // A new path starts a new log.
  sbxtest::TempRoot other;
  // The directory is made by hand because no file is written under this root beforehand.
  sbxtest::mkdirs(other.suite() + "/webagent/sysgen");
  wa::SetStartupLogPath(other.suite());
  wa::writeLogFile("new");
  EXPECT_EQ(sbxtest::read_file(other.suite() + "/webagent/sysgen/webagent.log"), "new\n");
}

TEST(StartupLog, UnwritableLogIsReportedOnStandardError) {
  sbxtest::TempRoot root;
  wa::SetStartupLogPath(root.root() + "/missing");
  testing::internal::CaptureStderr();
  wa::writeLogFile("lost");
  wa::writeLogFile("lost too");
  std::string err = testing::internal::GetCapturedStderr();
  const std::string line =
      "In writeLogFile: Open " + root.root() + "/missing/webagent/sysgen/webagent.log failed!\n";
  // The second search starts one past the first hit, so it succeeds only if the line occurs twice.
  size_t first = err.find(line);
  ASSERT_NE(first, std::string::npos) << err;
  EXPECT_NE(err.find(line, first + 1), std::string::npos);  // one line per attempt
}

}  // namespace
