#include "webagent/SnmpSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/fixtures.h"

namespace {

TEST(SnmpSettings, TimeoutSettingInSeconds) {
  // The built-in setting is "1" (milliseconds): 0 seconds, which the renderer replaces.
  EXPECT_EQ(wa::GetSnmpTimeoutSetting(), 0);
  EXPECT_EQ(wa::GetSnmpTimeoutSetting(), 0);
}

// snmpd.conf is read once per process, so the whole story is one test.
TEST(SnmpSettings, CommunityFromSnmpdConf) {
  sbxtest::TempRoot root;
  root.write("snmp/snmpd.conf", "rocommunity public 127.0.0.1\nrwcommunity private 127.0.0.1\n");
  setenv("SNMPCONFPATH", (root.root() + "/snmp").c_str(), 1);
  std::string community = "untouched";
  bool writable = false;
  ASSERT_TRUE(wa::GetCommunityString(community, writable));
  EXPECT_EQ(community, "private");  // a writable community is preferred
  EXPECT_TRUE(writable);
  // Stored: the file is not read again.
  root.write("snmp/snmpd.conf", "rocommunity other 127.0.0.1\n");
  community.clear();
  writable = false;
  ASSERT_TRUE(wa::GetCommunityString(community, writable));
  EXPECT_EQ(community, "private");
  EXPECT_TRUE(writable);
  unsetenv("SNMPCONFPATH");
}

}  // namespace
