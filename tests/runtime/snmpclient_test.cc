/*
 * Drives the SNMP client against a live snmpd, so the expectations cover config reading, session
 * opening and real round trips. Each test calls start(), which launches the agent and points the
 * environment at its config and address; most then call open(), which sets the application name
 * and opens the session in s_. start() comes first because the connection depends on the variables
 * it sets. TearDown() closes the session even where a test opened none.
 */
#include "runtime/snmpclient.h"

#include <gtest/gtest.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/snmpd_fixture.h"

namespace {

const char OID_SYS_NAME[] = "1.3.6.1.2.1.1.5.0";
const char OID_SYS_SERVICES[] = "1.3.6.1.2.1.1.7.0";
const char OID_SYS_UPTIME[] = "1.3.6.1.2.1.1.3.0";
const char OID_SYS_CONTACT[] = "1.3.6.1.2.1.1.4.0";
const char OID_MISSING[] = "1.3.6.1.2.1.1.99.0";
const char OID_WRITABLE_INT[] = "1.3.6.1.4.1.99999.1.0";  // an "override -rw" integer

// 0.2 seconds, for tests where silence from the agent is the expected result. They pair it with
// zero retries, so the wait happens once.
constexpr long FAST_TIMEOUT_US = 200000;

// A real snmpd with the given lines; our reader sees the same snmpd.conf.
class SnmpClient : public testing::Test {
 protected:
  // Returns void because ASSERT_TRUE can only leave a void function. That return ends start() but
  // not the test, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void start(std::vector<std::string> lines) {
    snmpd_ = std::make_unique<sbxtest::SnmpdFixture>(root_.root(), std::move(lines));
    ASSERT_TRUE(snmpd_->start()) << snmpd_->log();
    sbxtest::mkdirs(root_.root() + "/persist");
    setenv("SNMP_PERSISTENT_DIR", (root_.root() + "/persist").c_str(), 1);
    setenv("SNMPCONFPATH", (root_.root() + "/snmpd").c_str(), 1);
    setenv("SBX_SNMP_PEER", snmpd_->peer().c_str(), 1);
    // DefaultCommunityWhenConfNamesNone leaves this variable set, and it would carry over into
    // later tests of the same process.
    unsetenv("SBX_DEFAULT_COMMUNITY");
  }
  void TearDown() override {
    rt::close_snmp_connection(s_);
    unsetenv("SBX_SNMP_PEER");
  }
  // The null host leaves the peer to SBX_SNMP_PEER. The value -1 is net-snmp's own marker for its
  // default timeout and retry count.
  int open(long timeout = -1, int retries = -1) {
    rt::init_snmp_appname(s_, "sbxtest");
    return rt::init_snmp_connection(s_, nullptr, timeout, retries);
  }

  // Members are destroyed in reverse order, so the agent object goes before the directory that
  // holds its config.
  sbxtest::TempRoot root_;
  std::unique_ptr<sbxtest::SnmpdFixture> snmpd_;
  rt::SnmpState s_;
};

const std::vector<std::string> READ_ONLY = {"rocommunity sbxro 127.0.0.1", "sysName sbx-fixture",
                                            "sysServices 72"};

TEST_F(SnmpClient, GetsStringsAndIntegers) {
  ASSERT_NO_FATAL_FAILURE(start(READ_ONLY));
  ASSERT_EQ(open(), 0);
  EXPECT_STREQ(s_.local_community, "sbxro");

  char buf[64] = "junk";
  // len carries the buffer size in and the string length out, without the NUL: 64 becomes 11 for
  // "sbx-fixture". It has to be set again before the next call.
  int len = sizeof buf;
  int err = -1;
  ASSERT_EQ(rt::snmp_get_string(s_, OID_SYS_NAME, buf, &len, &err), 0);
  EXPECT_STREQ(buf, "sbx-fixture");
  EXPECT_EQ(len, 11);

  long value = 0;
  EXPECT_EQ(rt::snmp_get_int(s_, OID_SYS_SERVICES, &value, &err), 0);
  EXPECT_EQ(value, 72);

  // Wrong types are -1: TimeTicks is no integer here, an INTEGER is no string.
  EXPECT_EQ(rt::snmp_get_int(s_, OID_SYS_UPTIME, &value, &err), rt::SNMP_EXCEPTION);
  len = sizeof buf;
  EXPECT_EQ(rt::snmp_get_string(s_, OID_SYS_SERVICES, buf, &len, &err), rt::SNMP_EXCEPTION);

  snmp_pdu *resp = nullptr;
  ASSERT_EQ(rt::snmp_get_var(s_, OID_SYS_NAME, &resp, &err), 0);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->variables->type, ASN_OCTET_STR);
  // The response belongs to the caller once snmp_get_var() succeeds.
  snmp_free_pdu(resp);
}

TEST_F(SnmpClient, StringCopyIsBoundedAndTerminated) {
  ASSERT_NO_FATAL_FAILURE(start(READ_ONLY));
  ASSERT_EQ(open(), 0);
  struct Case {
    int size;
    const char *want;
  } cases[] = {{12, "sbx-fixture"}, {11, "sbx-fixtur"}, {5, "sbx-"}, {1, ""}};
  for (const auto &c : cases) {
    // Four guard bytes follow the size that the call is told about; buf[c.size] is the first of
    // them. With size 11, ten characters and the NUL fit, which gives "sbx-fixtur".
    std::vector<char> buf(c.size + 4, 'X');
    int len = c.size;
    int err = 0;
    ASSERT_EQ(rt::snmp_get_string(s_, OID_SYS_NAME, buf.data(), &len, &err), 0) << c.size;
    EXPECT_STREQ(buf.data(), c.want);
    EXPECT_EQ(len, static_cast<int>(std::string(c.want).size()));
    EXPECT_EQ(buf[c.size], 'X') << "wrote past the buffer of " << c.size;
  }
  // A size of 0 has no room even for the NUL, so the call must fail instead of returning an empty
  // string.
  int len = 0;
  char none[1];
  int err = 0;
  EXPECT_NE(rt::snmp_get_string(s_, OID_SYS_NAME, none, &len, &err), 0);
}

// SNMPv1 answers a missing name with noSuchName; the request cannot be rebuilt without it.
TEST_F(SnmpClient, MissingOidIsNotRebuildable) {
  ASSERT_NO_FATAL_FAILURE(start(READ_ONLY));
  ASSERT_EQ(open(), 0);
  // A bogus non-null pointer, so the null check below proves that the failing call cleared it. It
  // must never be dereferenced or freed.
  snmp_pdu *resp = reinterpret_cast<snmp_pdu *>(1);
  int err = -1;
  EXPECT_EQ(rt::snmp_get_var(s_, OID_MISSING, &resp, &err), rt::SNMP_NOT_REBUILDABLE);
  EXPECT_EQ(resp, nullptr);
  long value = 0;
  EXPECT_EQ(rt::snmp_get_int(s_, OID_MISSING, &value, &err), rt::SNMP_NOT_REBUILDABLE);
  char buf[8];
  int len = sizeof buf;
  EXPECT_EQ(rt::snmp_get_string(s_, OID_MISSING, buf, &len, &err), rt::SNMP_NOT_REBUILDABLE);
}

TEST_F(SnmpClient, StoppedAgentTimesOut) {
  ASSERT_NO_FATAL_FAILURE(start(READ_ONLY));
  ASSERT_EQ(open(FAST_TIMEOUT_US, 0), 0);
  long value = 0;
  int err = 0;
  // Shows that the session works first, so the later timeout can only come from stopping the
  // agent.
  ASSERT_EQ(rt::snmp_get_int(s_, OID_SYS_SERVICES, &value, &err), 0);
  snmpd_->stop();
  EXPECT_EQ(rt::snmp_get_int(s_, OID_SYS_SERVICES, &value, &err), rt::SNMP_TIMEOUT);
  EXPECT_EQ(err, SNMPERR_TIMEOUT);
}

TEST_F(SnmpClient, BadOidAndNoSession) {
  ASSERT_NO_FATAL_FAILURE(start(READ_ONLY));
  snmp_pdu *resp = nullptr;
  int err = 0;
  // No open() yet: a request without a session is an error code, not a crash.
  EXPECT_EQ(rt::snmp_get_var(s_, OID_SYS_NAME, &resp, &err), rt::SNMP_OTHER_ERROR);
  ASSERT_EQ(open(), 0);
  std::string too_long = "1";
  // "1" and 128 times ".1" make 129 sub-identifiers, one more than net-snmp's MAX_OID_LEN of 128.
  for (int i = 0; i < 128; ++i) too_long += ".1";
  EXPECT_EQ(rt::snmp_get_var(s_, too_long.c_str(), &resp, &err), rt::SNMP_OTHER_ERROR);
  EXPECT_EQ(rt::snmp_get_var(s_, nullptr, &resp, &err), rt::SNMP_OTHER_ERROR);
  EXPECT_EQ(resp, nullptr);
}

TEST_F(SnmpClient, NeedsAnApplicationName) {
  ASSERT_NO_FATAL_FAILURE(start(READ_ONLY));
  testing::internal::CaptureStderr();
  EXPECT_EQ(rt::init_snmp_connection_default(s_, nullptr), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "init_snmp_connection: init_snmp_appname () must be called first!"),
            std::string::npos);
  EXPECT_EQ(s_.session, nullptr);
  // The name is cut to 31 characters, ending at the hyphen after "name".
  rt::init_snmp_appname(s_, "a-rather-long-application-name-beyond-31");
  EXPECT_STREQ(s_.appname, "a-rather-long-application-name-");
}

// Without a usable line in snmpd.conf the default community is used, which this agent refuses
// (it stays silent); the default is a setting.
TEST_F(SnmpClient, DefaultCommunityWhenConfNamesNone) {
  ASSERT_NO_FATAL_FAILURE(start({"rocommunity sbxro 127.0.0.1",
                                 "rocommunity public default -V systemonly", "sysServices 72"}));
  // Must follow start(), which sets the same variable. The running agent keeps its config, while
  // the reader finds no file in this directory.
  setenv("SNMPCONFPATH", (root_.root() + "/empty").c_str(), 1);
  // Opening succeeds even with a community the agent refuses, because SNMPv1 sends nothing until
  // the first request.
  ASSERT_EQ(open(FAST_TIMEOUT_US, 0), 0);
  long value = 0;
  int err = 0;
  EXPECT_EQ(rt::snmp_get_int(s_, OID_SYS_SERVICES, &value, &err), rt::SNMP_TIMEOUT);
  // The session keeps the community it was opened with, so the changed setting needs a close and a
  // new open.
  rt::close_snmp_connection(s_);

  setenv("SBX_DEFAULT_COMMUNITY", "sbxro", 1);
  ASSERT_EQ(open(FAST_TIMEOUT_US, 0), 0);
  EXPECT_EQ(rt::snmp_get_int(s_, OID_SYS_SERVICES, &value, &err), 0);
}

TEST_F(SnmpClient, ExplicitHostWinsOverSetting) {
  ASSERT_NO_FATAL_FAILURE(start(READ_ONLY));
  std::string peer = snmpd_->peer();
  // The agent does not listen on this port, so the GET below succeeds only if the explicit host is
  // used.
  setenv("SBX_SNMP_PEER", "127.0.0.1:1", 1);
  EXPECT_EQ(rt::snmp_peer_host(), "127.0.0.1:1");
  rt::init_snmp_appname(s_, "sbxtest");
  ASSERT_EQ(rt::init_snmp_connection(s_, peer.c_str(), -1, -1), 0);
  long value = 0;
  int err = 0;
  EXPECT_EQ(rt::snmp_get_int(s_, OID_SYS_SERVICES, &value, &err), 0);
  unsetenv("SBX_SNMP_PEER");
  EXPECT_EQ(rt::snmp_peer_host(), "127.0.0.1");
}

const std::vector<std::string> READ_WRITE = {"rwcommunity sbxrw 127.0.0.1",
                                             "override -rw .1.3.6.1.4.1.99999.1.0 integer 0"};

TEST_F(SnmpClient, SetsWithWritableCommunity) {
  ASSERT_NO_FATAL_FAILURE(start(READ_WRITE));
  ASSERT_EQ(open(), 0);
  ASSERT_EQ(s_.writable, 1);
  int err = 0;
  // The config has no sysContact line on purpose: snmpd makes that object read-only once its
  // config sets it.
  ASSERT_EQ(rt::snmp_set_var(s_, OID_SYS_CONTACT, 's', "ops@example.org", &err), 0);
  char buf[64];
  int len = sizeof buf;
  ASSERT_EQ(rt::snmp_get_string(s_, OID_SYS_CONTACT, buf, &len, &err), 0);
  EXPECT_STREQ(buf, "ops@example.org");

  // Signed values travel as signed INTEGERs.
  for (long want : {1L, -5L, 2147483647L, -2147483648L}) {
    ASSERT_EQ(rt::snmp_set_int(s_, OID_WRITABLE_INT, want, &err), 0) << want;
    long got = 0;
    ASSERT_EQ(rt::snmp_get_int(s_, OID_WRITABLE_INT, &got, &err), 0);
    EXPECT_EQ(got, want);
  }
}

// A refused SET is logged with its reason and, for a missing name, the name.
TEST_F(SnmpClient, RefusedSetIsLogged) {
  ASSERT_NO_FATAL_FAILURE(start(READ_WRITE));
  ASSERT_EQ(open(), 0);
  int err = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(rt::snmp_set_var(s_, OID_MISSING, 'i', "1", &err), rt::SNMP_NOT_REBUILDABLE);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Error in packet.\nReason: "), std::string::npos) << log;
  EXPECT_NE(log.find("This name doesn't exist: "), std::string::npos) << log;
  // Only the tail of the name is compared, since net-snmp may print its start as a number or as
  // "iso".
  EXPECT_NE(log.find("3.6.1.2.1.1.99.0\n"), std::string::npos) << log;

  // A value the agent takes for the wrong type.
  testing::internal::CaptureStderr();
  // Text encodes without trouble, so the refusal comes from the agent. The return code is the same
  // as for a missing name, and only the logged reason tells the two apart.
  EXPECT_EQ(rt::snmp_set_var(s_, OID_WRITABLE_INT, 's', "text", &err), rt::SNMP_NOT_REBUILDABLE);
  log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Reason: (badValue)"), std::string::npos) << log;

  // A value net-snmp cannot encode is refused before anything is sent.
  EXPECT_EQ(rt::snmp_set_var(s_, OID_SYS_CONTACT, 'i', "not-a-number", &err), rt::SNMP_OTHER_ERROR);
}

// The read-only community cannot SET; SNMPv1 reports that as noSuchName.
TEST_F(SnmpClient, ReadOnlyCommunityCannotSet) {
  ASSERT_NO_FATAL_FAILURE(start(READ_ONLY));
  ASSERT_EQ(open(), 0);
  int err = 0;
  // The refusal is logged; capturing keeps that expected line out of the test output.
  testing::internal::CaptureStderr();
  EXPECT_EQ(rt::snmp_set_var(s_, OID_SYS_CONTACT, 's', "x", &err), rt::SNMP_NOT_REBUILDABLE);
  testing::internal::GetCapturedStderr();
}

}  // namespace
