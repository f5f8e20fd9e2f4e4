/*
 * Checks how option keys and values change a server record, its per-adapter arrays, the shared
 * settings and the option string that records what was accepted. Tests go through one setter and
 * then read the effect back; an option string of "none" stands for nothing accepted. The settings
 * from user_settings() are not part of the server record, so the fixture resets to the defaults
 * before each test, and loops over cases reset again.
 */
#include "webserver/core/user_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "webserver/core/pool.h"
#include "webserver/core/server.h"

namespace wscore {
namespace {

// A server record with two adapters, as the configuration sees it; its pool root is taken by
// the first allocation.
struct OptionsFixture : ::testing::Test {
  WBSOServer server{};
  int32_t intervals[2] = {0, 0};
  uint32_t groups[2] = {0, 0};
  // Declared before tables, which takes their data pointers: members are initialised in
  // declaration order.
  std::vector<uint8_t> table0 = std::vector<uint8_t>(DISCOVERY_ENTRIES * DISCOVERY_ENTRY_SIZE);
  std::vector<uint8_t> table1 = std::vector<uint8_t>(DISCOVERY_ENTRIES * DISCOVERY_ENTRY_SIZE);
  uint8_t *tables[2] = {table0.data(), table1.data()};

  OptionsFixture() {
    server.PoolGroup = POOL_NEW_GROUP;
    server.AdapterCount = 2;
    server.DiscoveryIntervals = intervals;
    server.DiscoveryGroups = groups;
    server.DiscoveryTables = tables;
    // Comes after the pointers are set, because the reset writes through them: intervals start at
    // 15 and discovery thresholds at 5.
    ResetToDefault(&server);
  }
  void set(const char *key, const char *value) { VltWbsoConfigureUserOptions(&server, key, value); }
  std::string options() const { return server.Options ? server.Options : "none"; }
  // Whether the named option is on, read through its sense.
  bool on(const char *name) const {
    // A flag bit may mean on or off. With sense 1 a set bit is on; otherwise a clear bit is on, so
    // Scheduler is on while OPT_SCHEDULER_OFF is clear.
    for (const UserOptionFlag &f : USER_OPTION_FLAGS)
      if (strcmp(f.name, name) == 0) return ((server.Flags & f.bit) != 0) == (f.sense == 1);
    ADD_FAILURE() << name;
    return false;
  }
};

TEST_F(OptionsFixture, DefaultsOfTheFlagTable) {
  const std::vector<std::pair<const char *, bool>> defaults = {
      {"IpSecurity", false},      {"UrlSynchronization", false},  {"RequestLogging", false},
      {"ActiveDiscovery", false}, {"AutoDeleteUsers", true},      {"DiscoveryMaster", false},
      {"FullDiscovery", false},   {"AnonymousAccess", true},      {"AutoDisableServer", true},
      {"SleepModeCheck", true},   {"LocalSecurityAccess", false}, {"Scheduler", true},
      {"TargetFileDelete", true}};
  // Ties the list to the flag table: a new option fails here until its default is added.
  ASSERT_EQ(defaults.size(), static_cast<size_t>(USER_OPTION_COUNT));
  for (auto &[name, want] : defaults) EXPECT_EQ(on(name), want) << name;
  EXPECT_EQ(user_settings().UserExpirationDays, 30);
  EXPECT_EQ(user_settings().UserExpirationMinutes, 0);
  EXPECT_EQ(user_settings().ReleaseFreeMemoryMinutes, 30);
  EXPECT_EQ(user_settings().ClientTimeoutSeconds, 30);
  EXPECT_EQ(intervals[0], 15);
  EXPECT_EQ(table1[7 * DISCOVERY_ENTRY_SIZE + DISCOVERY_THRESHOLD_OFFSET], 5);
  EXPECT_EQ(options(), "none");
}

TEST_F(OptionsFixture, ResetKeepsServerStateBitsAndDropsOptions) {
  // Two state bits that must survive the reset and two option bits that must not.
  server.Flags |= SERVER_LISTENING | SERVER_SHUT_DOWN | OPT_REQUEST_LOGGING_ON | OPT_SCHEDULER_OFF;
  set("Scheduler", "off");
  set("ResetToDefault", "");
  EXPECT_TRUE(server.Flags & SERVER_LISTENING);
  EXPECT_TRUE(server.Flags & SERVER_SHUT_DOWN);
  EXPECT_TRUE(on("Scheduler"));
  EXPECT_FALSE(on("RequestLogging"));
  EXPECT_EQ(options(), "none");
}

struct NumberCase {
  const char *key, *value;
  bool accepted;
};

TEST_F(OptionsFixture, NumericBounds) {
  const std::vector<NumberCase> cases = {
      {"UserExpirationDays", "0", false},
      {"UserExpirationDays", "366", false},
      {"UserExpirationDays", "365", true},
      {"UserExpiration", "7", true},
      {"UserExpirationDays", "abc", false},
      {"UserExpirationMinutes", "-5", true},
      {"UserExpirationMinutes", "0", false},
      {"UserExpirationMinutes", "1441", false},
      {"DiscoveryInterval", "61", false},
      {"DiscoveryInterval", "0", false},
      {"DiscoveryInterval", "-1", true},
      {"ReleaseFreeMemoryMinutes", "0", true},
      {"ReleaseFreeMemoryMinutes", "-1", false},
      {"ReleaseFreeMemoryMinutes", "1441", false},
      {"UserExpirationDays", "99999999999999999999", false},
      {"ClientTimeout", "0", false},
      {"ClientTimeout", "3601", false},
      {"ClientTimeout", "5", true},
  };
  for (const NumberCase &c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    set("ResetToDefault", "");
    set(c.key, c.value);
    // A refused value leaves no trace in the option string, so the string tells whether the value
    // was taken. For days, 365 is accepted and 366 is refused.
    EXPECT_EQ(options() != "none", c.accepted) << options();
  }
  set("ResetToDefault", "");
  set("UserExpirationMinutes", "-5");
  EXPECT_EQ(user_settings().UserExpirationMinutes, -5);
  set("ClientTimeout", "5");
  EXPECT_EQ(user_settings().ClientTimeoutSeconds, 5);
  set("ResetToDefault", "");
  EXPECT_EQ(user_settings().ClientTimeoutSeconds, 30);
  set("DiscoveryInterval", "20");
  EXPECT_EQ(intervals[0], 20);
  EXPECT_EQ(intervals[1], 20);
}

TEST_F(OptionsFixture, WordValues) {
  // Shortened words count: "of" turns the option off, while "o", which fits both on and off, turns
  // it on. An empty value means on, and "onn" is no word.
  const std::vector<std::tuple<const char *, bool, bool>> words = {
      // value, accepted, scheduler on afterwards (it starts off here)
      {"Y", true, true},   {"", true, true},   {"o", true, true},   {"TRUE", true, true},
      {"of", true, false}, {"n", true, false}, {"x", false, false}, {"onn", false, false},
  };
  for (auto &[value, accepted, want_on] : words) {
    SCOPED_TRACE(value);
    set("ResetToDefault", "");
    // Set after the reset, which would clear it. Starting from off shows that a refused value
    // changes nothing.
    server.Flags |= OPT_SCHEDULER_OFF;
    set("Scheduler", value);
    EXPECT_EQ(options() != "none", accepted);
    EXPECT_EQ(on("Scheduler"), want_on);
  }
}

TEST_F(OptionsFixture, TextOptionsAndGroups) {
  set("DefaultLanguage", "japanese");
  // The language is cut to three letters.
  EXPECT_STREQ(server.DefaultLanguage, "jap");
  set("ClientProxy", "proxy:8080");
  ASSERT_NE(server.ClientProxy, nullptr);
  EXPECT_STREQ(server.ClientProxy, "proxy:8080");
  set("ClientProxySet", "maybe");
  // A word that is neither yes nor no leaves the proxy in place.
  EXPECT_NE(server.ClientProxy, nullptr);
  set("ClientProxySet", "no");
  EXPECT_EQ(server.ClientProxy, nullptr);
  set("DiscoveryGroup1", "7");
  EXPECT_EQ(groups[1], 7u);
  set("DiscoveryGroup2", "9");  // no third adapter: recorded, applied nowhere
  set("DiscoveryGroup0", "256");
  EXPECT_EQ(groups[0], 0u);
  EXPECT_NE(options().find("DiscoveryGroup2=9"), std::string::npos);
  set("NoSuchKey", "1");
  EXPECT_EQ(options().find("NoSuchKey"), std::string::npos);
}

TEST_F(OptionsFixture, OptionStringKeepsOneWholeItemPerKey) {
  set("RequestLogging", "on");
  set("RequestLogging", "on");
  EXPECT_EQ(options(), "RequestLogging=on");
  set("DiscoveryGroup10", "3");
  set("DiscoveryGroup1", "4");
  set("DiscoveryGroup1", "5");
  // Keys are compared whole: DiscoveryGroup1 replaces its own item and leaves DiscoveryGroup10
  // alone.
  EXPECT_EQ(options(), "RequestLogging=on;DiscoveryGroup10=3;DiscoveryGroup1=5");
  set("requestlogging", "off");
  // The key matches without regard to case; the old item goes and the new one is appended at the
  // end with the spelling given.
  EXPECT_EQ(options(), "DiscoveryGroup10=3;DiscoveryGroup1=5;requestlogging=off");
  set("Scheduler", "");
  // An empty value is recorded as the bare key, without an equals sign.
  EXPECT_EQ(options(), "DiscoveryGroup10=3;DiscoveryGroup1=5;requestlogging=off;Scheduler");
}

TEST_F(OptionsFixture, ForceBadPostFailureOnlyInDebugMode) {
  sbxtest::TempRoot root;
  set("ForceBadPostFailure", "on");
  EXPECT_EQ(options(), "none");
  // The existence of this file is what makes the option acceptable; its content is empty.
  root.write("suite/var/spool/veltra/wbem/homepage/debug.frm", "");
  set("ForceBadPostFailure", "on");
  EXPECT_EQ(user_settings().ForceBadPostFailure, 1);
  set("ForceBadPostFailure", "maybe");
  EXPECT_EQ(user_settings().ForceBadPostFailure, 1);
  EXPECT_EQ(options(), "ForceBadPostFailure=on");
}

}  // namespace
}  // namespace wscore
