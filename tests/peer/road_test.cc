// The whole road: stock net-snmp clients -> snmpd -> router module -> peer -> registry files,
// and SETs on to the owning agent.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <sstream>
#include <thread>

#include "runtime/obj.h"
#include "runtime/paths.h"
#include "tests/support/alarm_rows.h"
#include "tests/support/host_registry.h"
#include "tests/support/suite_road.h"

namespace {

using sbxtest::ClientResult;

const std::string HO = ".1.3.6.1.4.1.94761.11";
const std::string ME = ".1.3.6.1.4.1.94761.10";
const std::string AP = ".1.3.6.1.4.1.94761.21";
const std::string VELTRA = ".1.3.6.1.4.1.94761";
const std::string ENTERPRISES = ".1.3.6.1.4.1";
const std::string SYS_DESCR = ".1.3.6.1.2.1.1.1.0";

// "name = value" lines of a walk; a long Hex-STRING goes on over further lines, which are
// joined to their variable's line.
std::vector<std::string> lines(const std::string &out) {
  std::vector<std::string> v;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    if (l.empty()) continue;
    if (l[0] != '.' && !v.empty())
      v.back() += " " + l;
    else
      v.push_back(l);
  }
  return v;
}

// The variable names of a walk's lines that begin with prefix.
std::vector<std::string> names(const std::string &out, const std::string &prefix = "") {
  std::vector<std::string> n;
  for (const auto &l : lines(out))
    if (l.rfind(prefix, 0) == 0) n.push_back(l.substr(0, l.find(" = ")));
  return n;
}

// The name of the one variable a GETNEXT answered.
std::string next_name(const ClientResult &r) { return r.out.substr(0, r.out.find(" = ")); }

int32_t file_item(const std::string &reg_name, const char *item) {
  std::string path = rt::suite_path(rt::REGISTRY_ROOT) + "/" + reg_name;
  rt::obj_header *r = rt::read_obj_file(path.c_str());
  if (r == nullptr) return INT32_MIN;
  int i = rt::find_item_index(item, r);
  int32_t v = i < 0 ? INT32_MIN : rt::obj_item_i32(rt::obj_items(r) + i);
  std::free(r);
  return v;
}

// A community for walks of the whole tree that leaves out mib-2: its connection and process
// tables follow whatever else runs on the machine and can make such a walk take minutes.
const std::vector<std::string> WALK_VIEW = {
    "view sbxwalk included .1",
    "view sbxwalk excluded .1.3.6.1.2.1",
    "rocommunity sbxwalk 127.0.0.1 -V sbxwalk",
};

// The maker's groups walked one by one and joined, in OID order.
std::vector<std::string> group_walks(sbxtest::SuiteRoad &road) {
  std::vector<std::string> joined;
  for (const std::string &g : {ME, HO, AP}) {
    ClientResult r = road.run("snmpwalk", "2c", {g});
    EXPECT_EQ(r.status, 0) << r.out;
    auto n = names(r.out);
    EXPECT_FALSE(n.empty()) << g;
    joined.insert(joined.end(), n.begin(), n.end());
  }
  return joined;
}

// Walks that start before or above the maker's groups list each of their objects once, in
// order: the group walks joined. The road's snmpd has WALK_VIEW.
void expect_walks_cross_the_groups(sbxtest::SuiteRoad &road) {
  std::vector<std::string> joined = group_walks(road);
  struct {
    const char *tool;
    const char *version;
    std::string start;
  } walks[] = {
      {"snmpwalk", "2c", VELTRA},      {"snmpwalk", "1", VELTRA}, {"snmpbulkwalk", "2c", VELTRA},
      {"snmpwalk", "2c", ENTERPRISES}, {"snmpwalk", "2c", "."},   {"snmpwalk", "1", "."},
      {"snmpbulkwalk", "2c", "."},
  };
  for (const auto &w : walks) {
    SCOPED_TRACE(std::string(w.tool) + " -v" + w.version + " " + w.start);
    ClientResult r =
        sbxtest::snmp_client(w.tool, {"-v" + std::string(w.version), "-c", "sbxwalk", "-On", "-t",
                                      "10", "-r", "0", road.snmpd().address(), w.start});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(names(r.out, VELTRA + "."), joined);
  }
}

class HostRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = road_.start_agent("sbxhostd", {"-p", "1"});
    ASSERT_TRUE(road_.answers(HO + ".2.13.1.0")) << road_.peer().log() << road_.snmpd().log();
    // The processor rows come last in the host agent's first creation.
    ASSERT_TRUE(road_.answers(HO + ".2.3.1.1.2.0")) << road_.peer().log();
  }
  sbxtest::SuiteRoad road_{WALK_VIEW};
  std::unique_ptr<sbxtest::Daemon> host_;
};

TEST_F(HostRoad, GetPhysicalMemoryFromTheHostAgent) {
  for (const char *version : {"1", "2c"}) {
    SCOPED_TRACE(version);
    ClientResult r = road_.run("snmpget", version, {HO + ".2.13.1.0"});
    int32_t mb = file_item("host/memory", "vltHoPhysicalMemorySize");
    EXPECT_EQ(r.out, HO + ".2.13.1.0 = INTEGER: " + std::to_string(mb) + "\n");
    EXPECT_EQ(mb, 2048);
  }
}

TEST_F(HostRoad, WalkAndBulkWalkServeTheGroupInOrder) {
  ClientResult walk = road_.run("snmpwalk", "2c", {HO});
  ClientResult bulk = road_.run("snmpbulkwalk", "2c", {HO});
  ClientResult v1 = road_.run("snmpwalk", "1", {HO});
  ASSERT_EQ(walk.status, 0) << walk.out;
  ASSERT_EQ(bulk.status, 0) << bulk.out;
  auto w = lines(walk.out);
  ASSERT_GT(w.size(), 10u) << walk.out;
  EXPECT_EQ(w.front(), HO + ".1.1.0 = INTEGER: 1");
  for (const auto &l : w) {
    EXPECT_EQ(l.rfind(HO + ".", 0), 0u) << l;
    EXPECT_EQ(l.find("No Such"), std::string::npos) << l;
  }
  EXPECT_NE(walk.out.find(HO + ".2.3.1.1.2.0 = INTEGER"), std::string::npos);     // a table row
  EXPECT_NE(walk.out.find(HO + ".2.13.1.0 = INTEGER: 2048"), std::string::npos);  // memory
  // The values may move between the two walks; the names may not.
  EXPECT_EQ(names(walk.out), names(bulk.out));
  EXPECT_EQ(names(walk.out), names(v1.out));
}

TEST_F(HostRoad, WalksCrossTheMakersGroups) { expect_walks_cross_the_groups(road_); }

TEST_F(HostRoad, GetNextGoesOnAcrossTheGroupsInOrder) {
  std::vector<std::string> joined = group_walks(road_);
  auto first_in = [&](const std::string &group) {
    return *std::find_if(joined.begin(), joined.end(),
                         [&](const std::string &n) { return n.rfind(group + ".", 0) == 0; });
  };
  auto last_in = [&](const std::string &group) {
    return *std::find_if(joined.rbegin(), joined.rend(),
                         [&](const std::string &n) { return n.rfind(group + ".", 0) == 0; });
  };
  // A start instance longer than a frame: its first arc names the row it follows.
  std::string long_row0 = HO + ".2.3.1.1.2.0", long_row1 = HO + ".2.3.1.1.2.1";
  for (int i = 0; i < 99; ++i) long_row0 += ".7", long_row1 += ".4294967295";
  struct {
    std::string from;
    std::string next;
  } cases[] = {
      {VELTRA, first_in(ME)},           {ENTERPRISES + ".94760.5", first_in(ME)},
      {ME + ".1.3.0", first_in(HO)},    {last_in(ME), first_in(HO)},
      {VELTRA + ".20", first_in(AP)},   {last_in(HO), first_in(AP)},
      {long_row0, HO + ".2.3.1.1.2.1"}, {long_row1, HO + ".2.3.1.1.3.0"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.from.substr(0, 60));
    ClientResult r = road_.run("snmpgetnext", "2c", {c.from});
    EXPECT_EQ(next_name(r), c.next) << r.out;
  }
  // After the last group snmpd goes on past the maker's subtree.
  ClientResult after = road_.run("snmpgetnext", "2c", {last_in(AP)});
  ASSERT_EQ(after.status, 0) << after.out;
  EXPECT_NE(next_name(after).rfind(VELTRA + ".", 0), 0u) << after.out;
  EXPECT_EQ(after.out.find("No more variables"), std::string::npos) << after.out;
}

TEST_F(HostRoad, SnmpdAndThePeerRecoverFromRestarts) {
  // snmpd killed and started again: the module's restart frame makes the peer register again.
  road_.snmpd().kill_hard();
  ASSERT_TRUE(road_.snmpd().start());
  setenv("SBX_SNMP_PEER", road_.snmpd().address().c_str(), 1);
  EXPECT_TRUE(road_.answers(HO + ".2.13.1.0")) << road_.peer().log();
  // snmpd stopped in order.
  road_.snmpd().stop();
  ASSERT_TRUE(road_.snmpd().start());
  EXPECT_TRUE(road_.answers(HO + ".2.13.1.0"));
  // The peer killed: snmpd keeps serving and answers our subtree at once with nothing.
  road_.peer().stop(SIGKILL);
  auto t0 = std::chrono::steady_clock::now();
  ClientResult r = road_.run("snmpget", "2c", {HO + ".2.13.1.0", SYS_DESCR});
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  EXPECT_NE(r.out.find("No Such Instance"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("STRING"), std::string::npos) << r.out;
  // A new peer registers again; so does one after an orderly stop.
  road_.restart_peer(SIGKILL);
  EXPECT_TRUE(road_.answers(HO + ".2.13.1.0")) << road_.peer().log();
  road_.restart_peer(SIGTERM);
  EXPECT_TRUE(road_.answers(HO + ".2.13.1.0")) << road_.peer().log();
}

// Crafted registry files without a host agent, and the alarm agent of group 10 with two rows.
class CraftedRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    sbxtest::write_host_registry();
    sbxtest::write_alarm_state(sbxtest::ALARM_ROWS_1_3);
    alarms_ = road_.start_agent("sbxalarmagent", {"-p", "1"});
    ASSERT_TRUE(road_.peer().log_has("Connect agent:")) << road_.peer().log();
    ASSERT_TRUE(road_.answers(HO + ".2.13.1.0")) << road_.peer().log();
  }
  ClientResult get(const std::string &oid, const char *version = "2c") {
    return road_.run("snmpget", version, {oid});
  }
  ClientResult set(const std::vector<std::string> &args, const char *version = "2c",
                   int timeout_s = 5) {
    return road_.run("snmpset", version, args, timeout_s, true);
  }
  sbxtest::SuiteRoad road_{WALK_VIEW};
  std::unique_ptr<sbxtest::Daemon> alarms_;
};

TEST_F(CraftedRoad, GetAndGetNextThroughTheRoad) {
  struct {
    const char *tool;
    std::string oid;
    std::string expect;
  } cases[] = {
      {"snmpget", HO + ".2.2.1.0", HO + ".2.2.1.0 = STRING: \"box\""},
      {"snmpget", HO + ".2.3.1.1.2.2", "No Such Instance"},  // a bad row file
      {"snmpget", HO + ".2.2.1.5", "No Such Instance"},      // a scalar off .0
      {"snmpget", HO + ".2.6.1.1.2.1", "No Such Instance"},  // not mapped
      {"snmpget", HO + ".2.13.2.0", "Counter32: 4294967280"},
      {"snmpget", HO + ".2.13.3.0", "Gauge32: 77"},
      {"snmpget", HO + ".2.7.2.1.9.1", "IpAddress: 10.0.0.1"},
      {"snmpget", ME + ".2.2.2.1.3.1", "OID: .1.3.6.1.4.1.94761.11.2.4.1.1.5.1"},
      {"snmpgetnext", HO + ".2.3.1.1.2.1", HO + ".2.3.1.1.2.3 = INTEGER: 13"},  // over the gap
      {"snmpgetnext", HO + ".2.2.1", HO + ".2.2.1.0 = STRING"},
      {"snmpgetnext", ME + ".2.2.2.1.2.1", ME + ".2.2.2.1.2.3 = INTEGER: 60"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.oid);
    ClientResult r = road_.run(c.tool, "2c", {c.oid});
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
  }
}

TEST_F(CraftedRoad, WalkEndsAtTheGroupBoundary) {
  ClientResult r = road_.run("snmpwalk", "2c", {ME});
  ASSERT_EQ(r.status, 0) << r.out;
  auto w = lines(r.out);
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(w.front(), ME + ".1.1.0 = INTEGER: 1");
  EXPECT_NE(r.out.find(ME + ".2.2.2.1.13.3"), std::string::npos) << r.out;
  for (const auto &l : w) EXPECT_EQ(l.rfind(ME + ".", 0), 0u) << l;
}

// Here group 10 has rows of its own and group 21 an object file.
TEST_F(CraftedRoad, WalksCrossTheMakersGroups) { expect_walks_cross_the_groups(road_); }

TEST_F(CraftedRoad, SetReachesTheOwnerAndTheNextGetShowsIt) {
  ClientResult r = set({ME + ".2.2.2.1.10.1", "s", "ops"});
  EXPECT_EQ(r.out, ME + ".2.2.2.1.10.1 = STRING: \"ops\"\n");
  EXPECT_TRUE(sbxtest::eventually(
      [&] { return get(ME + ".2.2.2.1.10.1").out.find("\"ops\"") != std::string::npos; }));
  // An OID value is kept as the item's dotted text.
  r = set({ME + ".2.2.2.1.3.1", "o", ".1.3.6.1.4.1.94761.11.2.13.2.0"});
  EXPECT_EQ(r.out, ME + ".2.2.2.1.3.1 = OID: .1.3.6.1.4.1.94761.11.2.13.2.0\n");
  EXPECT_TRUE(sbxtest::eventually([&] {
    return get(ME + ".2.2.2.1.3.1").out ==
           ME + ".2.2.2.1.3.1 = OID: .1.3.6.1.4.1.94761.11.2.13.2.0\n";
  }));
  r = set({ME + ".2.2.2.1.2.3", "i", "90"}, "1");
  EXPECT_EQ(r.out, ME + ".2.2.2.1.2.3 = INTEGER: 90\n");
  EXPECT_EQ(get(ME + ".2.2.2.1.2.3").out, ME + ".2.2.2.1.2.3 = INTEGER: 90\n");
}

TEST_F(CraftedRoad, RefusedSetsGetTheProperError) {
  struct {
    const char *version;
    std::vector<std::string> args;
    const char *expect;
  } cases[] = {
      {"2c", {ME + ".2.2.2.1.5.1", "i", "5"}, "notWritable"},                     // read-only
      {"2c", {ME + ".2.2.2.1.11.1", "i", "3"}, "notWritable"},                    // no such status
      {"2c", {ME + ".2.2.2.1.10.1", "s", std::string(128, 'x')}, "notWritable"},  // too long
      {"2c", {HO + ".2.2.6.0", "s", "x"}, "notWritable"},  // owner not registered
      {"1", {ME + ".2.2.2.1.5.1", "i", "5"}, "noSuchName"},
      // A STRING with a NUL in it would be stored cut at the NUL.
      {"2c", {ME + ".2.2.2.1.10.1", "x", "41414100414141"}, "wrongValue"},
      {"1", {ME + ".2.2.2.1.10.1", "x", "41414100414141"}, "badValue"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0]);
    ClientResult r = set(c.args, c.version);
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
  }
  EXPECT_NE(get(ME + ".2.2.2.1.10.1").out.find("\"admin\""), std::string::npos);
}

TEST_F(CraftedRoad, SetTimesOutAgainstAStoppedOwnerWhileGetsGoOn) {
  ASSERT_EQ(kill(alarms_->pid(), SIGSTOP), 0);
  auto t0 = std::chrono::steady_clock::now();
  auto pending = std::async(std::launch::async, [&] {
    return set({ME + ".2.2.2.1.2.1", "i", "5"}, "2c", 30);
  });
  // snmpd holds every other request while a SET is in progress (it keeps SETs atomic); a GET
  // sent during the wait is answered as soon as the SET ends, snmpd is never hung.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ClientResult sys = road_.run("snmpget", "2c", {SYS_DESCR}, 20);
  EXPECT_NE(sys.out.find("STRING"), std::string::npos) << sys.out;
  ClientResult r = pending.get();
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_NE(r.out.find("notWritable"), std::string::npos) << r.out;
  EXPECT_GE(took, std::chrono::seconds(9));
  EXPECT_LT(took, std::chrono::seconds(13));
  kill(alarms_->pid(), SIGCONT);
  // A killed owner is refused at once.
  alarms_->stop(SIGKILL);
  t0 = std::chrono::steady_clock::now();
  r = set({ME + ".2.2.2.1.2.1", "i", "5"});
  EXPECT_NE(r.out.find("notWritable"), std::string::npos) << r.out;
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

}  // namespace
