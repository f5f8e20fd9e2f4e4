/*
 * Checks when a host creates a debug file, how the debug form and debug.ini are picked up, and
 * which old debug files are deleted. The first test starts real host processes and counts the .bug
 * files in their cache directory; the others call the functions in this process on a temporary
 * root. The category mask is shared by the whole process, so the test that toggles it compares
 * with the value it found.
 */
#include "webserver/core/debug_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <string>

#include "tests/webserver/core/testhost.h"
#include "webserver/core/debug.h"
#include "webserver/core/server.h"

namespace wscore {
namespace {

int bug_files(const wbsotest::Host &h) {
  int n = 0;
  std::string dir = h.wbem() + "/cache";
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      // Eight characters plus .bug make twelve. The length is tested first because substr(8)
      // throws on a name shorter than eight. A directory that can't be opened counts as zero
      // files.
      if (name.size() == 12 && name.substr(8) == ".bug") n++;
    }
    closedir(d);
  }
  return n;
}

TEST(DebugFile, OnlyDebugOptionsOrDebugModeOpenOne) {
  // The three hosts share this port, so each lives in a block of its own and is gone before the
  // next one starts.
  std::string port = std::to_string(sbxtest::free_port(false));
  {
    wbsotest::Host h = wbsotest::start_host({"-f", "0", "-p", port});
    ASSERT_NE(h.port, 0);
    EXPECT_EQ(bug_files(h), 0);
  }
  {
    auto root = std::make_unique<sbxtest::TempRoot>(false);
    // The form has to exist before the host starts. Its mere presence is enough: the file is empty
    // and no -d option is given.
    root->write("suite/var/spool/veltra/wbem/homepage/debug.frm", "");
    wbsotest::Host h = wbsotest::start_host({"-f", "0", "-p", port}, std::move(root));
    ASSERT_NE(h.port, 0);
    EXPECT_EQ(bug_files(h), 1);
  }
  {
    wbsotest::Host h = wbsotest::start_host({"-f", "0", "-p", port, "-d", "<xi>"});
    ASSERT_NE(h.port, 0);
    EXPECT_EQ(bug_files(h), 1);
    // Without the console nothing but the creation line and the host's own line reach stdout.
    std::string out = sbxtest::read_file(h.out);
    EXPECT_NE(out.find("VltWbsoOpenDebugFile: "), std::string::npos);
    EXPECT_EQ(out.find("WBSOName:"), std::string::npos);
    EXPECT_NE(h.debug_text().find("WBSOName: wbso_testhost"), std::string::npos);
  }
}

TEST(DebugFile, CheckDebugFormNamesTheDefaultBase) {
  sbxtest::TempRoot root;
  char base[512];
  EXPECT_EQ(CheckDebugForm(base, sizeof base), 0);
  EXPECT_EQ(std::string(base), root.suite() + "/var/spool/veltra/wbem");
  root.write("suite/var/spool/veltra/wbem/homepage/debug.zip", "");
  // A null buffer of size zero asks for the answer alone, without the base path.
  EXPECT_EQ(CheckDebugForm(nullptr, 0), 1);
  // Five bytes hold four characters of the path and the terminating zero, so a short buffer gets a
  // cut but terminated string.
  char tiny[5];
  CheckDebugForm(tiny, sizeof tiny);
  EXPECT_EQ(std::string(tiny), root.suite().substr(0, 4));
}

TEST(DebugFile, RunDebugIniTogglesTheNamedCategories) {
  sbxtest::TempRoot root;
  // Blanks behind a name are ignored, config is enough to find its category, and the empty line
  // toggles nothing.
  root.write("suite/homepage/debug.ini", "port   \nconfig\n\n");
  uint32_t before = DebugCategoryEnabled(DEBUG_PORT | DEBUG_CONFIGURATION);
  RunDebugIni(root.suite().c_str());
  EXPECT_EQ(DebugCategoryEnabled(DEBUG_PORT | DEBUG_CONFIGURATION),
            before ^ (DEBUG_PORT | DEBUG_CONFIGURATION));
  RunDebugIni((root.root() + "/missing").c_str());  // no file: nothing happens
  EXPECT_EQ(DebugCategoryEnabled(DEBUG_PORT | DEBUG_CONFIGURATION),
            before ^ (DEBUG_PORT | DEBUG_CONFIGURATION));
}

TEST(DebugFile, DeleteOldDebugFilesKeepsNewerOnesAndOtherFiles) {
  sbxtest::TempRoot root;
  std::string base = root.suite() + "/wbem";
  for (const char *name : {"OLD00001.bug", "NEW00001.bug", "AHEAD001.bug", "keep.txt"})
    root.write(std::string("suite/wbem/cache/") + name, "x");
  time_t nine_hours_ago = time(nullptr) - 9 * 3600;
  utimbuf times{nine_hours_ago, nine_hours_ago};
  ASSERT_EQ(utime((base + "/cache/OLD00001.bug").c_str(), &times), 0);
  // A time stamp a moment ahead of the clock is a new file, not a very old one.
  time_t ahead = time(nullptr) + 5;
  utimbuf ahead_times{ahead, ahead};
  ASSERT_EQ(utime((base + "/cache/AHEAD001.bug").c_str(), &ahead_times), 0);
  // This file is as old as the deleted one, so its survival shows that the name decides too.
  ASSERT_EQ(utime((base + "/cache/keep.txt").c_str(), &times), 0);
  WBSOStartupConfig cfg{};
  snprintf(cfg.ConfigBase, sizeof cfg.ConfigBase, "%s", base.c_str());
  WBSOServer server{};
  server.StartupConfig = &cfg;
  server.ListenSocket = -1;
  DeleteOldDebugFiles(&server);
  EXPECT_FALSE(sbxtest::file_exists(base + "/cache/OLD00001.bug"));
  EXPECT_TRUE(sbxtest::file_exists(base + "/cache/NEW00001.bug"));
  EXPECT_TRUE(sbxtest::file_exists(base + "/cache/AHEAD001.bug"));
  EXPECT_TRUE(sbxtest::file_exists(base + "/cache/keep.txt"));
}

}  // namespace
}  // namespace wscore
