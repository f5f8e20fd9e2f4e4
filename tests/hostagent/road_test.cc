// The host information, the miscellaneous group and the appliance object on the whole road:
// stock net-snmp clients -> snmpd with the router module -> peer manager -> sbxhostd's files,
// and SETs on to the running host agent.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/paths.h"
#include "tests/hostagent/capture.h"
#include "tests/hostagent/master.h"
#include "tests/peer/trapd.h"
#include "tests/support/suite_road.h"

namespace {

using sbxtest::ClientResult;

const std::string HO = ".1.3.6.1.4.1.94761.11";
const std::string AP = ".1.3.6.1.4.1.94761.21";
const std::string NAME = HO + ".2.2.1.0", VERSION = HO + ".2.2.2.0", DESC = HO + ".2.2.3.0",
                  OS_TYPE = HO + ".2.2.4.0", TELNET = HO + ".2.2.5.0", ROLE = HO + ".2.2.6.0",
                  ROLE_DETAIL = HO + ".2.2.7.0";
const std::string POLL_FREQ = HO + ".2.1.4.1.0", GENERIC = HO + ".2.8.1.0",
                  STATUS = HO + ".2.10.1.0", CHANGED = HO + ".2.10.2.0", GUID = HO + ".2.10.3.0";

using hostagent::testing::GroupAnswer;
using hostagent::testing::Listener;

// The other groups the master agent serves here.
const std::vector<GroupAnswer> GROUPS = {{1, 2, 1, 4}, {3, 5, 2, 1}, {12, 1, 7, 0}, {16, 3, 1, 1}};

// The bytes of a Hex-STRING answer (which the client spreads over several lines).
std::vector<int> hex_bytes(const std::string &out) {
  std::vector<int> bytes;
  size_t at = out.find("Hex-STRING: ");
  if (at == std::string::npos) return bytes;
  std::istringstream in(out.substr(at + 12));
  for (std::string w; in >> w;) bytes.push_back(std::stoi(w, nullptr, 16));
  return bytes;
}

std::vector<std::string> with_groups(std::vector<std::string> conf) {
  for (auto &l : hostagent::testing::override_lines(GROUPS)) conf.push_back(l);
  return conf;
}

class HostInfoRoad : public ::testing::Test {
 protected:
  explicit HostInfoRoad(const std::string &appliance = "",
                        const std::vector<std::string> &extra_conf = {})
      : road_(with_groups(extra_conf)) {
    if (!appliance.empty()) road_.root().write("suite/etc/vominfo.cfg", appliance);
    setenv("SBX_TELNET_PORT", std::to_string(telnet_.port).c_str(), 1);
  }
  void SetUp() override { start_host(); }
  void TearDown() override { unsetenv("SBX_TELNET_PORT"); }

  // Starts the host agent and waits until its objects are served and it is registered.
  void start_host() {
    size_t before = registrations();
    host_ = road_.start_agent("sbxhostd", {"-p", "1"});
    ASSERT_TRUE(road_.answers(STATUS)) << host_->log() << road_.peer().log();
    ASSERT_TRUE(sbxtest::eventually([&] { return registrations() > before; }, 15000))
        << road_.peer().log();
  }
  void restart_host() {
    ASSERT_TRUE(host_->stop(SIGTERM));
    ASSERT_NO_FATAL_FAILURE(start_host());
  }
  size_t registrations() {
    return hostagent::testing::count_of(road_.peer().log(), "Connect agent:");
  }

  ClientResult get(const std::string &oid) { return road_.run("snmpget", "2c", {oid}); }
  // The answer of a GET after its " = ".
  std::string value(const std::string &oid) {
    std::string out = get(oid).out;
    size_t at = out.find(" = ");
    return at == std::string::npos ? out : out.substr(at + 3, out.size() - at - 4);
  }
  // A SET through the road: true when snmpset reports it done.
  bool set(const std::string &oid, const std::string &type, const std::string &v) {
    ClientResult r = road_.run("snmpset", "2c", {oid, type, v}, 5, true);
    return r.status == 0 && r.out.rfind(oid + " = ", 0) == 0;
  }

  Listener telnet_;
  sbxtest::SuiteRoad road_;
  std::unique_ptr<sbxtest::Daemon> host_;
};

TEST_F(HostInfoRoad, HostInformationShowsTheSystemAndTheTelnetCheck) {
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  EXPECT_EQ(value(NAME), "STRING: \"Linux\"");
  EXPECT_EQ(value(VERSION),
            std::string("STRING: \"Release: ") + u.release + "v" + u.version + "\"");
  EXPECT_EQ(value(DESC), std::string("STRING: \"Host Name: ") + u.nodename + "\"");
  EXPECT_EQ(value(OS_TYPE), "INTEGER: 14");
  EXPECT_EQ(value(TELNET), "INTEGER: 3");
  EXPECT_EQ(value(ROLE), "\"\"");  // the client's form of an empty string
  // Nothing listens any more: the next poll sees it.
  telnet_.fd.reset();
  EXPECT_TRUE(sbxtest::eventually([&] { return value(TELNET) == "INTEGER: 2"; }, 10000));
}

// The router link carries at most 256 value bytes, so a detail of 512 characters cannot travel
// over SNMP; its limit is shown against the agent's own SET handling in info_test.
TEST_F(HostInfoRoad, RoleAndDetailKeepTheirLimitsAndSurviveARestart) {
  std::string role(64, 'r'), detail(250, 'd');
  EXPECT_TRUE(set(ROLE, "s", role));
  EXPECT_FALSE(set(ROLE, "s", role + "x"));
  EXPECT_EQ(value(ROLE), "STRING: \"" + role + "\"");
  EXPECT_TRUE(set(ROLE_DETAIL, "s", detail));
  EXPECT_FALSE(set(ROLE_DETAIL, "s", std::string(513, 'e')));
  EXPECT_EQ(value(ROLE), "STRING: \"" + role + "\"");
  EXPECT_EQ(value(ROLE_DETAIL), "STRING: \"" + detail + "\"");
  ASSERT_NO_FATAL_FAILURE(restart_host());
  EXPECT_EQ(value(ROLE), "STRING: \"" + role + "\"");
  EXPECT_EQ(value(ROLE_DETAIL), "STRING: \"" + detail + "\"");
}

TEST_F(HostInfoRoad, MiscellaneousGroupShowsEachItem) {
  struct {
    std::string oid, expect;
  } cases[] = {
      {HO + ".1.1.0", "INTEGER: 1"},
      {HO + ".1.2.0", "INTEGER: 18"},
      {HO + ".1.3.0", "INTEGER: 2"},
      {POLL_FREQ, "INTEGER: 1"},
      {GENERIC, "STRING: \"generic trap data\""},
      {HO + ".2.11.1.0", "INTEGER: 0"},
      {HO + ".2.10.4.0", "INTEGER: 0"},
      {HO + ".2.10.5.0", "INTEGER: 2301"},
  };
  for (const auto &c : cases) EXPECT_EQ(value(c.oid), c.expect) << c.oid;
  // The software table's next free index follows its rows swver.0 ... swver.N-1.
  int rows = 0;
  while (sbxtest::file_exists(rt::suite_path(rt::REGISTRY_ROOT) + "/host/swver." +
                              std::to_string(rows)))
    ++rows;
  EXPECT_EQ(value(HO + ".2.7.1.0"), "INTEGER: " + std::to_string(rows));
  EXPECT_EQ(hex_bytes(get(HO + ".2.12.1.0").out), (std::vector<int>{0xFF, 0xFF, 0, 0, 0, 0, 0}));
  EXPECT_EQ(hex_bytes(get(GUID).out), std::vector<int>(16, 0));
  std::vector<int> date = hex_bytes(get(CHANGED).out);
  ASSERT_EQ(date.size(), 7u);
  time_t now = time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  EXPECT_EQ(date[0] * 256 + date[1], t.tm_year + 1900);
  EXPECT_EQ(date[2], t.tm_mon + 1);
}

TEST_F(HostInfoRoad, StatusArrayHoldsEveryGroupByteForByte) {
  std::vector<int> expect(88, 0);
  expect[0] = 1;
  expect[1] = 5;  // the largest condition
  expect[2] = 8;
  for (const GroupAnswer &g : GROUPS) {
    expect[size_t(4 * g.group)] = 1;
    expect[size_t(4 * g.group + 1)] = g.condition;
    expect[size_t(4 * g.group + 2)] = g.major;
    expect[size_t(4 * g.group + 3)] = g.minor;
  }
  // Group 10 from the alarm agent's file (revision 1.3, condition 2), group 11 is
  // the host agent itself.
  auto alarms = road_.start_agent("sbxalarmagent", {"-p", "1"});
  const int own[][5] = {{10, 1, 2, 1, 3}, {11, 1, 2, 1, 18}};
  for (const auto &e : own)
    for (int i = 0; i < 4; ++i) expect[size_t(4 * e[0] + i)] = e[i + 1];
  std::vector<int> got;
  EXPECT_TRUE(sbxtest::eventually(
      [&] {
        got = hex_bytes(get(STATUS).out);
        return got.size() == 88 && got[40] == 1;
      },
      10000));
  EXPECT_EQ(got, expect);
}

TEST_F(HostInfoRoad, PollFrequencySetsAndTheAlarmFollowing) {
  struct {
    const char *v;
    bool ok;
  } cases[] = {{"1", false}, {"61", false}, {"-5", false}, {"60", true}, {"2", true}};
  for (const auto &c : cases) EXPECT_EQ(set(POLL_FREQ, "i", c.v), c.ok) << c.v;
  EXPECT_EQ(value(POLL_FREQ), "INTEGER: 2");
  // Polls now come every 2 seconds: the telnet check changes within a few of them.
  telnet_.fd.reset();
  EXPECT_TRUE(sbxtest::eventually([&] { return value(TELNET) == "INTEGER: 2"; }, 8000));
}

TEST_F(HostInfoRoad, GuidTakesSixteenBytesAndSurvivesARestart) {
  const std::string guid = "00112233445566778899AABBCCDDEEFF";
  EXPECT_FALSE(set(GUID, "x", guid.substr(0, 30)));  // 15 bytes
  EXPECT_FALSE(set(GUID, "x", guid + "01"));         // 17 bytes
  EXPECT_TRUE(set(GUID, "x", guid));
  std::vector<int> expect;
  for (size_t i = 0; i < guid.size(); i += 2)
    expect.push_back(std::stoi(guid.substr(i, 2), nullptr, 16));
  EXPECT_EQ(hex_bytes(get(GUID).out), expect);
  ASSERT_NO_FATAL_FAILURE(restart_host());
  EXPECT_EQ(hex_bytes(get(GUID).out), expect);
}

TEST_F(HostInfoRoad, GenericDataSetKeepsTheTrapText) {
  std::string text(254, 'g');
  EXPECT_TRUE(set(GENERIC, "s", text));
  EXPECT_FALSE(set(GENERIC, "s", text + "h"));
  EXPECT_EQ(value(GENERIC), "STRING: \"" + text + "\"");
  EXPECT_TRUE(host_->running());
}

class ApplianceRoad : public HostInfoRoad {
 protected:
  ApplianceRoad()
      : HostInfoRoad(
            "ProductName = 'Storage Server'\nProductID = 4711\nLomxVersion = 2.1\n"
            "LomxName = lomx\nOsVersion = 7.2\nOsName = Appliance OS\n") {}
};

TEST_F(ApplianceRoad, ApplianceObjectAndTheHostInformationVariants) {
  struct {
    std::string oid, expect;
  } cases[] = {
      {AP + ".1.1.0", "INTEGER: 1"},
      {AP + ".1.2.0", "INTEGER: 0"},
      {AP + ".1.3.0", "INTEGER: 1"},
      {AP + ".2.1.4.1.0", "INTEGER: 0"},
      {AP + ".2.2.1.0", "INTEGER: 4711"},
      {AP + ".2.2.2.0", "STRING: \"Storage Server\""},
      {NAME, "STRING: \"Appliance OS\""},
      {VERSION, "STRING: \"7.2\""},
      {DESC, "\"\""},
      {OS_TYPE, "INTEGER: 1"},
  };
  for (const auto &c : cases) EXPECT_EQ(value(c.oid), c.expect) << c.oid;
  EXPECT_FALSE(set(AP + ".2.1.4.1.0", "i", "5"));
  std::vector<int> status;
  EXPECT_TRUE(sbxtest::eventually(
      [&] {
        status = hex_bytes(get(STATUS).out);
        return status.size() == 88 && status[84] == 1;
      },
      10000));
  ASSERT_EQ(status.size(), 88u);
  EXPECT_EQ(std::vector<int>(status.begin() + 84, status.end()), (std::vector<int>{1, 1, 1, 0}));
}

// A trap sink that exists before the road does, so that snmpd.conf can name it.
struct TrapSink {
  TrapSink() { up = listener.start(); }
  sbxtest::TempRoot dir{false};
  peertest::TrapListener listener{dir.root()};
  bool up = false;
};

class TrapRoad : protected TrapSink, public HostInfoRoad {
 protected:
  TrapRoad() : HostInfoRoad("", {"trapsink " + listener.sink()}) {}
  void SetUp() override {
    ASSERT_TRUE(up) << listener.output();
    // The peer reads its mail commands at start: give it one and start it again.
    mail_log_ = road_.root().root() + "/trapmail.log";
    setenv("SBX_FAKE_MAIL_LOG", mail_log_.c_str(), 1);
    std::string conf = road_.root().suite() + "/opt/veltra/sbx.conf";
    // A second command makes a file of its own: what the peer starts creates files that others
    // cannot write.
    cat_file_ = road_.root().root() + "/trapcat.txt";
    std::string text = sbxtest::read_file(conf) +
                       "trapemail " SBX_SOURCE_DIR "/tools/fake-mailx.sh -s road\n" +
                       "trapemail cat >> " + cat_file_ + "\n";
    road_.root().write("suite/opt/veltra/sbx.conf", text);
    road_.restart_peer();
    HostInfoRoad::SetUp();
  }
  void TearDown() override {
    unsetenv("SBX_FAKE_MAIL_LOG");
    HostInfoRoad::TearDown();
  }
  std::string mail_log_;
  std::string cat_file_;
};

TEST_F(TrapRoad, GenericDataSetSendsTrap11003WithTheNewText) {
  std::string text = "the road test " + std::string(200, 't');
  ASSERT_TRUE(set(GENERIC, "s", text));
  std::vector<peertest::ReceivedTrap> ours;
  EXPECT_TRUE(sbxtest::eventually(
      [&] {
        ours.clear();
        for (auto &t : listener.traps())
          if (t.enterprise == ".1.3.6.1.4.1.94761" && t.specific == 11003) ours.push_back(t);
        return !ours.empty();
      },
      10000))
      << listener.output();
  ASSERT_EQ(ours.size(), 1u);
  EXPECT_EQ(ours[0].generic, 6);  // enterpriseSpecific
  bool found = false;
  for (const auto &[oid, v] : ours[0].vars)
    if (oid.rfind(GENERIC.substr(0, GENERIC.size() - 2), 0) == 0) {
      found = true;
      EXPECT_EQ(v, "STRING: \"" + text + "\"");
    }
  EXPECT_TRUE(found) << listener.output();
  EXPECT_TRUE(sbxtest::eventually([&] {
    return sbxtest::read_file(mail_log_).find(
               "Trap-ID=11003\n\nVeltra Generic Test Trap (11003): " + text) != std::string::npos;
  })) << sbxtest::read_file(mail_log_);
  ASSERT_TRUE(sbxtest::eventually([&] {
    return sbxtest::read_file(cat_file_).find("(11003): " + text) != std::string::npos;
  })) << road_.peer().log();
  struct stat st;
  ASSERT_EQ(stat(cat_file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace
