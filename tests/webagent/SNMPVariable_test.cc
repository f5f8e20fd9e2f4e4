/*
 * Exercises the SNMP layer against a real snmpd. A session holds the connection settings, a
 * variable reads, walks or sets one name through it, and SnmpRequest handles a list of bindings
 * and reports a status and an index. The SnmpLayer tests share one daemon whose values outlive a
 * test, so they compare counter differences and restore what matters. The tests after them need no
 * daemon, but change process-wide settings and put them back.
 */
#include "webagent/SNMPVariable.h"

#include <gtest/gtest.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/snmpd_fixture.h"
#include "webagent/Errors.h"
#include "webagent/SNMPSession.h"
#include "webagent/SnmpRequest.h"

namespace {

// Used for both the daemon's configuration and the sessions, which have to agree.
const char COMMUNITY[] = "sbxrw";

// Splits at the dots and skips empty parts, so a leading dot does no harm: ".1.3" gives {1, 3}. A
// part that does not start with a number makes stoul throw, which for the constants below would
// end the program before main.
wa::SnmpOid oid_of(const std::string &dotted) {
  wa::SnmpOid ids;
  std::istringstream in(dotted);
  std::string part;
  while (std::getline(in, part, '.')) {
    if (!part.empty()) ids.push_back(static_cast<uint32_t>(std::stoul(part)));
  }
  return ids;
}

const wa::SnmpOid OID_SYS_NAME = oid_of("1.3.6.1.2.1.1.5.0");
const wa::SnmpOid OID_SYS_UPTIME = oid_of("1.3.6.1.2.1.1.3.0");
const wa::SnmpOid OID_SYS_OR_DESCR = oid_of("1.3.6.1.2.1.1.9.1.3");
// The agent's own count of received SET requests, which lets a test see whether a SET was really
// sent.
const wa::SnmpOid OID_SNMP_IN_SET_REQUESTS = oid_of("1.3.6.1.2.1.11.17.0");
// The names under 99999 exist only through the override lines in SetUpTestSuite, so a change to
// one of them has to be made in both places.
const wa::SnmpOid OID_RW_INTEGER = oid_of("1.3.6.1.4.1.99999.1.0");
const wa::SnmpOid OID_BIG_COUNTER = oid_of("1.3.6.1.4.1.99999.2.0");
const wa::SnmpOid OID_RW_STRING = oid_of("1.3.6.1.4.1.99999.3.0");
const wa::SnmpOid OID_BIG_GAUGE = oid_of("1.3.6.1.4.1.99999.4.0");
const wa::SnmpOid OID_NEGATIVE = oid_of("1.3.6.1.4.1.99999.5.0");
const wa::SnmpOid OID_OBJECT_ID = oid_of("1.3.6.1.4.1.99999.6.0");
const wa::SnmpOid OID_MISSING = oid_of("1.3.6.1.2.1.1.99.0");
// A subtree whose only object has 43 sub-ids, more than the layer carries.
const char OID_LONG_SUBTREE_TEXT[] = "1.3.6.1.4.1.99999.7";
const wa::SnmpOid OID_LONG_SUBTREE = oid_of(OID_LONG_SUBTREE_TEXT);
// The prefix has 8 sub-ids and the loop adds 36, which makes 44.
// RequestLayerReportsErrorStatusPerBinding uses a name of 41, which is already refused.
std::string long_object() {
  std::string text = "1.3.6.1.4.1.99999.7";
  for (int i = 0; i < 36; ++i) text += ".1";
  return text;
}

// One snmpd for the whole program: starting one costs more than all the requests together.
class SnmpLayer : public testing::Test {
 protected:
  // A failed start is only remembered here. SetUp then fails each test with the daemon's log and
  // keeps its body from running.
  static void SetUpTestSuite() {
    root_ = new sbxtest::TempRoot;
    snmpd_ = new sbxtest::SnmpdFixture(
        root_->root(), {std::string("rwcommunity ") + COMMUNITY + " 127.0.0.1",
                        "sysName sbx-fixture", "override -rw 1.3.6.1.4.1.99999.1.0 integer 5",
                        "override 1.3.6.1.4.1.99999.2.0 counter 3000000000",
                        "override -rw 1.3.6.1.4.1.99999.3.0 octet_str hello",
                        "override 1.3.6.1.4.1.99999.4.0 uinteger 4000000000",
                        "override 1.3.6.1.4.1.99999.5.0 integer -5",
                        "override 1.3.6.1.4.1.99999.6.0 object_id .1.3.6.1.65.66",
                        "override " + long_object() + " integer 1"});
    started_ = snmpd_->start();
  }
  static void TearDownTestSuite() {
    // The daemon goes first because it was started on the directory that root_ owns.
    delete snmpd_;
    delete root_;
  }
  void SetUp() override { ASSERT_TRUE(started_) << snmpd_->log(); }

  // Zero for timeout and retries leaves the library's defaults in force.
  static std::unique_ptr<wa::SNMPSession> session() {
    return std::make_unique<wa::SNMPSession>(snmpd_->peer(), COMMUNITY, 0, 0);
  }
  // Reads the counter with a GET, so the measurement does not change what it measures.
  static uint32_t set_requests(wa::SNMPSession &s) {
    wa::SNMPVariable v(OID_SNMP_IN_SET_REQUESTS);
    EXPECT_TRUE(v.Get(s));
    return v.GetBinding().number;
  }

  static sbxtest::TempRoot *root_;
  static sbxtest::SnmpdFixture *snmpd_;
  static bool started_;
};

sbxtest::TempRoot *SnmpLayer::root_ = nullptr;
sbxtest::SnmpdFixture *SnmpLayer::snmpd_ = nullptr;
bool SnmpLayer::started_ = false;

TEST_F(SnmpLayer, GetsValuesAsPageText) {
  auto s = session();
  struct Case {
    const wa::SnmpOid *oid;
    uint8_t type;
    // The text of an object id has one byte per sub-id: 1.3.6.1.65.66 becomes the bytes 1, 3, 6, 1
    // and then "AB". The literal is split because A and B are hex digits and would otherwise be
    // taken into the escape before them.
    std::string text;
  } cases[] = {
      {&OID_SYS_NAME, wa::SNMP_OCTET_STRING, "sbx-fixture"},
      {&OID_BIG_COUNTER, wa::SNMP_COUNTER, "3000000000"},  // above 2^31: unsigned
      {&OID_BIG_GAUGE, wa::SNMP_GAUGE, "4000000000"},
      {&OID_NEGATIVE, wa::SNMP_INTEGER, "-5"},
      {&OID_OBJECT_ID, wa::SNMP_OBJECT_ID,
       std::string("\x01\x03\x06\x01"
                   "AB")},  // low bytes
  };
  for (const auto &c : cases) {
    wa::SNMPVariable v(*c.oid);
    ASSERT_TRUE(v.Get(*s)) << c.text;
    EXPECT_EQ(v.GetBinding().type, c.type) << c.text;
    EXPECT_EQ(v.GetBinding().name, *c.oid) << c.text;
    EXPECT_EQ(v.ToString(), c.text);
  }
  wa::SNMPVariable uptime(OID_SYS_UPTIME);
  ASSERT_TRUE(uptime.Get(*s));
  EXPECT_EQ(uptime.GetBinding().type, wa::SNMP_TIMETICKS);
  // The uptime changes from run to run, so only the presence of a digit is checked.
  EXPECT_NE(uptime.ToString().find_first_of("0123456789"), std::string::npos);

  // A missing name: error status noSuchName, the variable stays NULL.
  wa::SNMPVariable missing(OID_MISSING);
  EXPECT_FALSE(missing.Get(*s));
  EXPECT_EQ(missing.ToString(), "NULL");
}

// snmpwalk's rows of a column, as "suffix value" lines.
std::vector<std::string> snmpwalk_rows(const std::string &peer, const std::string &column) {
  std::vector<std::string> rows;
  // The options print numeric names and leave out the type and the equals sign, so a row is just
  // the name and the value.
  std::string cmd = "snmpwalk -v1 -c " + std::string(COMMUNITY) + " -On -Oq " + peer + " " +
                    column + " 2>/dev/null";
  FILE *p = popen(cmd.c_str(), "r");
  // A missing snmpwalk does not end here, because the shell itself starts. That case also gives an
  // empty list, which the callers' checks turn into a failure.
  if (p == nullptr) return rows;
  // A longer output line would be split into two rows.
  char line[1024];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    rows.push_back(l);
  }
  pclose(p);
  return rows;
}

TEST_F(SnmpLayer, WalkOfAColumnMatchesSnmpwalk) {
  auto s = session();
  wa::SNMPVariable v(OID_SYS_OR_DESCR);
  std::vector<std::string> ours;
  std::string column = ".1.3.6.1.2.1.1.9.1.3";
  // The variable starts at the column's own name and moves to the row just found, so the loop
  // needs no index of its own.
  while (v.GetNext(*s)) {
    std::string value = v.ToString();
    // Builds the line that snmpwalk prints: a row with suffix 1 becomes the column name, ".1", a
    // space and the quoted value.
    ours.push_back(column + "." + v.GetSuffix() + " \"" + value + "\"");
  }
  std::vector<std::string> theirs = snmpwalk_rows(snmpd_->peer(), column);
  // Without this, two empty lists would compare equal and hide a walk that found nothing.
  ASSERT_FALSE(theirs.empty());
  EXPECT_EQ(ours, theirs);
  // The walk stopped at the column's end and left the variable on its last row.
  EXPECT_EQ(v.GetBinding().type, wa::SNMP_OCTET_STRING);
  EXPECT_FALSE(v.GetSuffix().empty());
}

TEST_F(SnmpLayer, WalkEndsAtAnAnswerLongerThanTheLimit) {
  auto s = session();
  wa::SNMPVariable v(OID_LONG_SUBTREE);
  // The return value is the same as at the end of a walk, so a caller cannot tell the two apart.
  // The variable keeps its starting name and NULL type.
  EXPECT_FALSE(v.GetNext(*s));
  EXPECT_EQ(v.GetBinding().type, wa::SNMP_NULL);
  EXPECT_EQ(v.GetBinding().name, OID_LONG_SUBTREE);
  EXPECT_EQ(v.GetSuffix(), "");
  // The object is there: snmpwalk, which has no such limit, sees it.
  EXPECT_EQ(snmpwalk_rows(snmpd_->peer(), OID_LONG_SUBTREE_TEXT).size(), 1u);
}

TEST_F(SnmpLayer, SetRoundTripsAndSkipsAValueAlreadyHeld) {
  auto s = session();
  uint32_t before = set_requests(*s);
  wa::SNMPVariable v(OID_RW_INTEGER);
  // No type is given, so Set has to learn from the agent that the value is an integer. The daemon
  // starts with 5, so 42 is a real change and raises the counter.
  ASSERT_TRUE(v.Set(*s, "42"));
  EXPECT_EQ(set_requests(*s), before + 1);
  wa::SNMPVariable check(OID_RW_INTEGER);
  ASSERT_TRUE(check.Get(*s));
  EXPECT_EQ(check.ToString(), "42");

  // The value already held: true, and snmpd sees no SET.
  ASSERT_TRUE(v.Set(*s, "42"));
  EXPECT_EQ(set_requests(*s), before + 1);

  wa::SNMPVariable text(OID_RW_STRING);
  ASSERT_TRUE(text.Set(*s, "a longer text"));
  wa::SNMPVariable text_check(OID_RW_STRING);
  ASSERT_TRUE(text_check.Get(*s));
  EXPECT_EQ(text_check.ToString(), "a longer text");

  // Refused without a SET: a text over 127 characters, a NULL variable, a read-only value.
  uint32_t now = set_requests(*s);
  // The 128-character text fails and the 127-character one is sent. The counter rises by one for
  // both calls together, which proves that the longer text never left.
  EXPECT_FALSE(text.Set(*s, std::string(128, 'x')));
  EXPECT_TRUE(text.Set(*s, std::string(127, 'x')));
  EXPECT_EQ(set_requests(*s), now + 1);
  wa::SNMPVariable missing(OID_MISSING);
  EXPECT_FALSE(missing.Set(*s, "1"));
  wa::SNMPVariable counter(OID_BIG_COUNTER);
  EXPECT_FALSE(counter.Set(*s, "7"));  // sent, refused by the agent
}

TEST_F(SnmpLayer, RequestLayerReportsErrorStatusPerBinding) {
  auto s = session();
  wa::VarBindList list(3);
  list[0].name = OID_SYS_NAME;
  list[1].name = OID_MISSING;
  list[2].name = OID_BIG_COUNTER;
  int status = -1;
  int index = -1;
  // An error status from the agent does not make a GET fail: the call returns true, and the
  // bindings after the refused one are still asked for.
  EXPECT_TRUE(wa::SnmpRequest(s->GetHandle(), wa::SNMP_REQUEST_GET, list, status, index));
  // The last binding was answered, so the status is clear again; the refused one kept its
  // request value.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(list[0].bytes, "sbx-fixture");
  EXPECT_EQ(list[1].type, wa::SNMP_NULL);
  EXPECT_EQ(list[2].number, 3000000000u);

  // With a single binding no later answer clears the status, so the agent's error stays visible.
  // The index counts from 1.
  wa::VarBindList one(1);
  one[0].name = OID_MISSING;
  EXPECT_TRUE(wa::SnmpRequest(s->GetHandle(), wa::SNMP_REQUEST_GET, one, status, index));
  EXPECT_EQ(status, SNMP_ERR_NOSUCHNAME);
  EXPECT_EQ(index, 1);

  // Names the layer cannot carry are not sent.
  wa::VarBindList bad(2);
  bad[1].name = wa::SnmpOid(41, 1);
  EXPECT_FALSE(wa::SnmpRequest(s->GetHandle(), wa::SNMP_REQUEST_GET, bad, status, index));
}

TEST_F(SnmpLayer, ASetStopsAtItsFirstRefusedBinding) {
  auto s = session();
  // A raw binding carries its own type, unlike SNMPVariable::Set, which is given only text.
  auto integer = [](const wa::SnmpOid &oid, uint32_t value) {
    wa::VarBind b;
    b.name = oid;
    b.type = wa::SNMP_INTEGER;
    b.number = value;
    return b;
  };
  // The first is taken, the second refused (read-only), the third never sent: a later
  // success must not clear the failure.
  wa::VarBindList list = {integer(OID_RW_INTEGER, 6), integer(OID_SYS_UPTIME, 1),
                          integer(OID_RW_INTEGER, 7)};
  int status = 0, index = 0;
  // A refused SET returns false, whereas a refused GET returned true in the test above.
  EXPECT_FALSE(wa::SnmpRequest(s->GetHandle(), wa::SNMP_REQUEST_SET, list, status, index));
  EXPECT_NE(status, 0);
  wa::SNMPVariable v(OID_RW_INTEGER);
  ASSERT_TRUE(v.Get(*s));
  // Had the third binding been sent, the value would be 7.
  EXPECT_EQ(v.ToString(), "6");
  // Puts back the value from the daemon's configuration, since the same daemon serves the other
  // tests.
  wa::VarBindList back = {integer(OID_RW_INTEGER, 5)};
  EXPECT_TRUE(wa::SnmpRequest(s->GetHandle(), wa::SNMP_REQUEST_SET, back, status, index));
  EXPECT_EQ(status, 0);
}

TEST_F(SnmpLayer, SessionLimitsAndErrors) {
  // The requested 5 and 1 lie below the minimum and are raised to 12 and 3. The second session's
  // 30 and 4 are kept.
  wa::SNMPSession s(snmpd_->peer(), COMMUNITY, 5, 1);
  EXPECT_EQ(s.GetTimeout(), 12);
  EXPECT_EQ(s.GetRetries(), 3);
  EXPECT_EQ(s.GetComputer(), snmpd_->peer());
  EXPECT_EQ(s.GetCommunity(), COMMUNITY);
  wa::SNMPSession t(snmpd_->peer(), COMMUNITY, 30, 4);
  EXPECT_EQ(t.GetTimeout(), 30);
  EXPECT_EQ(t.GetRetries(), 4);

  // Names over 31 characters are refused; the error names the computer.
  std::string long_peer(32, 'a');
  try {
    wa::SNMPSession bad(long_peer, COMMUNITY, 0, 0);
    ADD_FAILURE() << "a 32-character peer was accepted";
  } catch (const wa::snmp_error &e) {
    EXPECT_EQ(std::string(e.what()), "Cannot connect to computer/community string:" + long_peer);
  }
  EXPECT_THROW(wa::SNMPSession(snmpd_->peer(), std::string(32, 'c'), 0, 0), wa::snmp_error);
  // The daemon does not know this community, yet the constructor succeeds: a wrong community does
  // not show until a request is made.
  EXPECT_NO_THROW(wa::SNMPSession(snmpd_->peer(), std::string(31, 'c'), 0, 0));
  // Names under .invalid are reserved and do not resolve, so an unknown host already fails in the
  // constructor.
  EXPECT_THROW(wa::SNMPSession("no.such.host.invalid", COMMUNITY, 0, 0), wa::snmp_error);
}

TEST(SnmpDefaults, ComputerFollowsThePeerSetting) {
  unsetenv("SBX_SNMP_PEER");
  EXPECT_EQ(wa::SNMPSession::DefaultComputer(), "127.0.0.1");
  // Set after a first call in the same process, so a default remembered from that call would fail
  // the next check.
  setenv("SBX_SNMP_PEER", "127.0.0.1:1161", 1);
  EXPECT_EQ(wa::SNMPSession::DefaultComputer(), "127.0.0.1:1161");
  unsetenv("SBX_SNMP_PEER");
}

TEST(SnmpDeadPort, TimesOutWithTheTimeoutText) {
  // The library's default timeout and retries apply: one second and no retry for the test (the
  // library sets its defaults at its first session template, so make one before changing them).
  netsnmp_session first;
  snmp_sess_init(&first);
  // These settings belong to the whole process, so the old values are kept and put back at the
  // end.
  int old_timeout = netsnmp_ds_get_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_TIMEOUT);
  int old_retries = netsnmp_ds_get_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_RETRIES);
  netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_TIMEOUT, 1);
  netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_RETRIES, 0);
  std::string peer = "127.0.0.1:" + std::to_string(sbxtest::free_port(true));
  // The zeros make the session follow the library defaults just lowered. Given values would be
  // raised to at least 12 seconds and 3 retries.
  wa::SNMPSession s(peer, COMMUNITY, 0, 0);
  testing::internal::CaptureStdout();
  // Two bindings are needed to show that the request stops at the first timeout: a second attempt
  // would print the line twice.
  wa::VarBindList list(2);
  list[0].name = OID_SYS_NAME;
  list[1].name = OID_SYS_NAME;
  int status = 0;
  int index = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(wa::SnmpRequest(s.GetHandle(), wa::SNMP_REQUEST_GET, list, status, index));
  auto took = std::chrono::steady_clock::now() - start;
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 2);
  EXPECT_EQ(out, "Timeout: No Response from" + peer + "\n");  // once: the rest is not sent
  // One second without a retry is expected, and the limit leaves room for a slow machine.
  EXPECT_LT(took, std::chrono::seconds(5));
  wa::SNMPVariable v(OID_SYS_NAME);
  // Captured only to keep the timeout line out of the test's output.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(v.Get(s));
  testing::internal::GetCapturedStdout();
  netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_TIMEOUT, old_timeout);
  netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_RETRIES, old_retries);
}

}  // namespace
