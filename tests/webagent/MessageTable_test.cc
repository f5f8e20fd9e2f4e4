/*
 * Checks two text tables and the lookup functions that read them. The first test walks the raw
 * tables, while the others go through the lookups: LoadString gives empty text for an id whose
 * text comes only from the defaults, and LoadString2 gives that default. The path lookup also
 * depends on SBX_ROOT, an environment variable shared by the whole process, so the test that sets
 * it removes it again.
 */
#include "webagent/MessageTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace {

TEST(MessageTable, RowCountsAndUniqueIds) {
  EXPECT_EQ(wa::message_table().size(), 89u);
  EXPECT_EQ(wa::defaults_table().size(), 22u);
  // One set serves both loops, so an id present in both tables fails just like a duplicate within
  // one of them.
  std::set<int> ids;
  for (const auto &row : wa::message_table()) EXPECT_TRUE(ids.insert(row.id).second) << row.id;
  for (const auto &row : wa::defaults_table()) EXPECT_TRUE(ids.insert(row.id).second) << row.id;
}

TEST(MessageTable, Lookups) {
  struct Case {
    int id;
    const char *load_string;   // LoadString
    const char *load_string2;  // LoadString2
  } cases[] = {
      {wa::IDS_CONFIG_DEFAULT, "", "Default"},  // defaults only
      {wa::IDS_USAGE, "Usage: webagent", "Usage: webagent"},
      {wa::IDS_SNMP_COMPUTER, "", "127.0.0.1"},
      {wa::IDS_IMAGE_PATH, "", "/opt/veltra/webagent"},
      {wa::IDS_TIMEOUT, "", "1"},
      {wa::IDS_SNMP_COMMUNITY_KEY, "", "garnov"},
      {wa::IDS_WEBHELP_NAME_EQ_NAME, "name=\"Name\"", "name=\"Name\""},
      {wa::IDS_WEBHELP_VALUE_END, "\"", "\""},
      {wa::IDS_LOGMSG_NOHELPFOUND,
       "Help file from config file not found:  ", "Help file from config file not found:  "},
      {wa::IDS_SNMP_VLTSNMP_KEY, "SYSTEM\\CurrentControlSet\\Services\\VlMgHost\\VltSnmp",
       "SYSTEM\\CurrentControlSet\\Services\\VlMgHost\\VltSnmp"},
      {wa::IDS_AGENT_NOT_INIT, "Failed to initialize WEB Agent.",
       "Failed to initialize WEB Agent."},
      {219, "", ""},  // unknown
      {0, "", ""},
      {-1, "", ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(wa::LoadString(c.id), c.load_string) << c.id;
    EXPECT_EQ(wa::LoadString2(c.id), c.load_string2) << c.id;
    EXPECT_EQ(wa::LoadString2(c.id, 267), c.load_string2) << "key id is not used: " << c.id;
  }
}

// A result of 0 is ambiguous: text without leading digits and an unknown id both give it.
TEST(MessageTable, IntegerLookups) {
  struct Case {
    int id;
    int value;
  } cases[] = {
      {wa::IDS_TIMEOUT, 1},          // "1"
      {wa::IDS_CONFIG_DEFAULT, 0},   // no digits
      {wa::IDS_SNMP_COMPUTER, 127},  // digits up to the first other character
      {219, 0},                      // unknown
  };
  for (const auto &c : cases) EXPECT_EQ(wa::LoadStringInt(c.id), c.value) << c.id;
}

TEST(MessageTable, FixedPathsFollowTheRoot) {
  // Cleared first, so that a root inherited from the environment cannot prefix the plain path
  // expected next.
  unsetenv("SBX_ROOT");
  EXPECT_EQ(wa::LoadPath(wa::IDS_IMAGE_PATH), "/opt/veltra/webagent");
  // The variable changes between two calls in one process, so a root remembered from the first
  // LoadPath would fail here.
  setenv("SBX_ROOT", "/tmp/private", 1);
  EXPECT_EQ(wa::LoadPath(wa::IDS_IMAGE_PATH), "/tmp/private/opt/veltra/webagent");
  EXPECT_EQ(wa::LoadPath(wa::IDS_DEFAULT_ROOT), "/tmp/private/opt/veltra");
  unsetenv("SBX_ROOT");
}

TEST(MessageTable, RegistrationTextIsOneLineWithItsTranslationTag) {
  std::string text = wa::LoadString(wa::IDS_REGISTRATION_STR);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.rfind("<table><tr><td><a href=WEBAGENT/INDEX.TPL>", 0), 0u);
  EXPECT_NE(text.find("<!=/Webagent/WebagentDescription=webagent>Veltra Management Agents for "
                      "Servers provide device information for all managed subsystems.  Alerts"),
            std::string::npos);
  const std::string tail = "<!/WebagentDescription></td></tr></table></td></tr></table>";
  // This must stop the test: with a shorter text the unsigned subtraction below would wrap around
  // and substr would throw.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

}  // namespace
