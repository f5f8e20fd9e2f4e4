#include "hostagent/watchdog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostagent/hostsys.h"
#include "tests/hostagent/capture.h"

namespace hostagent {
namespace {

using testing::count_of;
using testing::stderr_of;

// A fake clock and shell: the size command answers the next scripted output.
time_t g_now = 0;
std::vector<std::string> g_outputs;
std::vector<std::string> g_commands;

time_t fake_now() { return g_now; }

int fake_run(const char *command, char *out, int *len) {
  g_commands.push_back(command);
  std::string text;
  if (strcmp(command, WATCHDOG_SIZE_CMD) == 0 && !g_outputs.empty()) {
    text = g_outputs.front();
    g_outputs.erase(g_outputs.begin());
  }
  snprintf(out, size_t(*len), "%s", text.c_str());
  *len = int(text.size());
  return 0;
}

class Watchdog : public ::testing::Test {
 protected:
  void SetUp() override {
    hostsys().now = fake_now;
    hostsys().run = fake_run;
    g_now = 1000000;
    g_outputs.clear();
    g_commands.clear();
    watchdog_enable(true);
  }
  void TearDown() override {
    watchdog_enable(false);
    hostsys_reset();
  }

  // One check `after` seconds past the previous one, the master agent answering `size`.
  std::string check(long after, const std::string &size) {
    g_now += after;
    g_outputs.push_back(size);
    return stderr_of([] { EXPECT_EQ(snmpd_watchdog(), 0); });
  }

  size_t restarts() const {
    size_t n = 0;
    for (const auto &c : g_commands) n += c == WATCHDOG_RESTART_CMD;
    return n;
  }
  size_t size_checks() const { return g_commands.size() - restarts(); }
};

TEST_F(Watchdog, DisabledDoesNothing) {
  watchdog_enable(false);
  check(0, "1000\n");
  EXPECT_TRUE(g_commands.empty());
}

TEST_F(Watchdog, RestartsOnceWhenTheSizeMoreThanDoubles) {
  check(0, "   3000\n");  // baseline at the first check
  std::string log = check(1800, "   6001\n");
  EXPECT_EQ(restarts(), 1u);
  EXPECT_EQ(count_of(log, "Restarting snmpd. Current size = 6001K. size captured ealier = 3000K\n"),
            1u);
  check(1800, "50\n");  // restarted: the new size becomes the baseline
  check(1800, "100\n");
  EXPECT_EQ(restarts(), 1u);
  check(1800, "101\n");
  EXPECT_EQ(restarts(), 2u);
}

TEST_F(Watchdog, ExactlyTwiceKeepsTheBaseline) {
  check(0, "3000\n");
  check(1800, "6000\n");
  check(1800, "6001\n");  // still measured against 3000
  EXPECT_EQ(restarts(), 1u);
}

TEST_F(Watchdog, ChecksAtMostEveryThirtyMinutes) {
  check(0, "3000\n");
  check(1799, "9000\n");
  EXPECT_EQ(size_checks(), 1u);
  check(1, "9000\n");
  EXPECT_EQ(size_checks(), 2u);
  EXPECT_EQ(restarts(), 1u);
}

TEST_F(Watchdog, UnitsAndMissingMasterAgent) {
  check(0, "");  // no snmpd: nothing captured
  check(1800, "garbage");
  check(1800, "3M\n");     // 3 * 2^20
  check(1800, "6144K\n");  // 6 * 2^20: exactly twice
  EXPECT_EQ(restarts(), 0u);
  check(1800, "6292481\n");  // one more than twice
  EXPECT_EQ(restarts(), 1u);
}

}  // namespace
}  // namespace hostagent
