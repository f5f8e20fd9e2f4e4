/*
 * Drives agent_init, agent_poll and agent_cleanup in the test process and checks the object files
 * they leave in a temporary registry. HostHooks writes the proc files, the mount table and
 * snmpd.conf and starts an SNMP agent to answer requests; init() then runs the start-up with
 * chosen options and keeps its stderr text in log_. Tests change the fixture files before the next
 * hook call and compare the results, with pauses recorded instead of slept through.
 */
#include "hostagent/agent.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hostagent/cpu.h"
#include "hostagent/hostobj.h"
#include "hostagent/hostsys.h"
#include "runtime/framework.h"
#include "runtime/paths.h"
#include "tests/hostagent/capture.h"
#include "tests/hostagent/registry.h"
#include "tests/support/fixtures.h"
#include "tests/support/snmpd_fixture.h"

namespace hostagent {
namespace {

using testing::count_of;
using testing::host_file;
using testing::item_i32;
using testing::read_host;
using testing::stderr_of;

std::vector<unsigned> g_pauses;
void record_pause(unsigned seconds) { g_pauses.push_back(seconds); }

// The start-up, poll and clean-up hooks run in this process against fixture host facts, a
// private registry root and a private snmpd.conf.
class HostHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    hostsys().pause_seconds = record_pause;
    g_pauses.clear();
    sbxtest::mkdirs(root_.root() + "/persist");
    setenv("SNMP_PERSISTENT_DIR", (root_.root() + "/persist").c_str(), 1);
    // find_community_string keeps a path that is already set, so the search stays inside the test
    // root.
    setenv("SNMPCONFPATH", (root_.root() + "/snmp").c_str(), 1);
    root_.write("snmp/snmpd.conf", "rocommunity hosttest 127.0.0.1\n");
    root_.write("host/proc/stat", "cpu  10 0 10 80\ncpu0 5 0 5 40\ncpu1 5 0 5 40\n");
    root_.write("host/proc/meminfo", "MemTotal: 4096 kB\nMemFree: 2048 kB\n");
    mounts({"/"});
    // The miscellaneous group asks the master agent at every poll.
    ASSERT_TRUE(snmpd_.start()) << snmpd_.log();
    setenv("SBX_SNMP_PEER", snmpd_.peer().c_str(), 1);
    // A plain file stands in for the ROM device: it opens at once and refuses its requests.
    root_.write("host/dev/vlthealth/vrom", "");
  }
  void TearDown() override {
    // A poll re-arms the alarm, so it is cancelled first; otherwise SIGALRM could arrive during
    // clean-up or in the next test.
    alarm(0);
    (void)agent_cleanup();
    hostsys_reset();
  }

  void mounts(const std::vector<std::string> &dirs) {
    std::string text;
    for (const auto &d : dirs) text += "rootfs " + d + " ext4 rw 0 0\n";
    root_.write("host/etc/mtab", text);
  }

  // argv points into the strings of args, so the pointers are taken after the insert, which can
  // move the strings. The closing null is not counted in argc.
  int init(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/sbin/sbxhostd");
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = -2;
    log_ = stderr_of([&] { rc = agent_init(int(args.size()), argv.data()); });
    return rc;
  }

  sbxtest::TempRoot root_;
  sbxtest::SnmpdFixture snmpd_{root_.root(), {"rocommunity hosttest 127.0.0.1"}};
  std::string log_;
};

TEST_F(HostHooks, StartAppliesTheOptionsAndCreatesEveryObject) {
  root_.write("suite/var/spool/veltra/foundation/registry/host/stale.3", "left by an earlier run");
  ASSERT_EQ(init({"-p", "90", "-t", "NOT_OK"}), 0) << log_;
  EXPECT_EQ(g_pauses, std::vector<unsigned>{5});
  EXPECT_EQ(rt::agent().poll_interval, 60u);
  EXPECT_EQ(rt::agent().traps_disabled, -1);
  EXPECT_EQ(rt::agent().sets_disabled, 0);
  EXPECT_EQ(rt::agent().ignore_stop, 1);
  EXPECT_FALSE(sbxtest::file_exists(host_file("stale.3")));
  for (const char *f : {"memory", "cpu.0", "cpu.1", "filesys.0"}) EXPECT_TRUE(read_host(f)) << f;
  // MemTotal of 4096 kB gives 4096 / 1024 = 4. On the next line, cpu1 has 5 + 5 busy ticks out of
  // 50, which is 20 percent.
  EXPECT_EQ(item_i32(read_host("memory").get(), "vltHoPhysicalMemorySize"), 4);
  EXPECT_EQ(item_i32(read_host("cpu.1").get(), "vltHoCpuUtilMin"), 20);
  // Ring 1 is sized for the interval in force at creation: one minute of 60-second polls.
  auto cpu = read_host("cpu.0");
  CpuValues v;
  memcpy(&v, rt::obj_values(cpu.get()), sizeof v);
  EXPECT_EQ(v.ring[0].size.get(), 1);
}

// init still adds the program name, so argc is 1. The empty pause list shows that this refusal
// comes before the start-up delay.
TEST_F(HostHooks, StartWithoutArgumentsIsRefusedAtOnce) {
  std::vector<std::string> none;
  EXPECT_EQ(init(none), -1);
  EXPECT_EQ(count_of(log_, "sbxhostd: Insufficient parameters  (PEER3001)\n"), 1u);
  EXPECT_TRUE(g_pauses.empty());
}

TEST_F(HostHooks, RefusedOptionsCreateNothing) {
  EXPECT_EQ(init({"-s", "maybe"}), -1);
  EXPECT_EQ(count_of(log_, "sbxhostd: Bad set argument: maybe  (PEER3005)\n"), 1u);
  EXPECT_EQ(*host_objects(), nullptr);
  EXPECT_EQ(init({"-p", "-5"}), -1);
  EXPECT_EQ(count_of(log_, "sbxhostd: Invalid polling rate  (PEER3002)\n"), 1u);
  EXPECT_EQ(g_pauses, std::vector<unsigned>{5});  // the delay is spent once
}

TEST_F(HostHooks, StartNeedsTheLocalCommunity) {
  root_.write("snmp/snmpd.conf", "rocommunity other 10.0.0.1\n");
  EXPECT_EQ(init({"-p", "5"}), -1);
  EXPECT_EQ(count_of(log_, "Failed to find community_string\n"), 1u) << log_;
  EXPECT_EQ(*host_objects(), nullptr);
}

TEST_F(HostHooks, StartFailsWhenAFirstCreationFails) {
  unlink((root_.host() + "/etc/mtab").c_str());
  EXPECT_EQ(init({"-p", "5"}), -1);
  EXPECT_EQ(count_of(log_, "(PEER3034)"), 1u) << log_;
  EXPECT_FALSE(read_host("memory"));  // created after the file systems
}

TEST_F(HostHooks, PollStopsAtTheFirstFailingModuleAndRearmsTheAlarm) {
  ASSERT_EQ(init({"-p", "5"}), 0) << log_;
  // Since start-up cpu0 gains 5 + 5 busy ticks and no idle ones, so this poll measures 100
  // percent.
  root_.write("host/proc/stat", "cpu  20 0 20 80\ncpu0 10 0 10 40\ncpu1 10 0 10 40\n");
  root_.write("host/proc/meminfo", "MemTotal: 8192 kB\n");
  // The file systems are polled after the processors and before memory, so the CPU values change
  // while memory keeps its old 4.
  unlink((root_.host() + "/etc/mtab").c_str());
  int rc = 0;
  std::string log = stderr_of([&] { rc = agent_poll(); });
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(count_of(log, "(PEER3034)"), 1u) << log;
  EXPECT_EQ(item_i32(read_host("cpu.0").get(), "vltHoCpuUtilMin"), 60);          // (20 + 100) / 2
  EXPECT_EQ(item_i32(read_host("memory").get(), "vltHoPhysicalMemorySize"), 4);  // not reached
  // alarm(0) cancels the alarm and returns its remaining seconds, so a value from 1 to 5 proves
  // that the failed poll still re-armed it.
  unsigned left = alarm(0);
  EXPECT_GT(left, 0u);
  EXPECT_LE(left, 5u);
}

TEST_F(HostHooks, PollFollowsTheMountTable) {
  ASSERT_EQ(init({"-p", "5"}), 0) << log_;
  mounts({"/", root_.root()});
  ASSERT_EQ(agent_poll(), 0);
  EXPECT_TRUE(read_host("filesys.1"));
  // With "/" gone the other mount moves to first place in the table but must keep its number 1.
  mounts({root_.root()});
  ASSERT_EQ(agent_poll(), 0);
  EXPECT_FALSE(read_host("filesys.0"));
  EXPECT_TRUE(read_host("filesys.1"));
}

TEST_F(HostHooks, CleanupRemovesEveryFileAndTheGroupButKeepsTheRoot) {
  ASSERT_EQ(init({"-p", "5"}), 0) << log_;
  ASSERT_EQ(agent_cleanup(), 0);
  EXPECT_EQ(*host_objects(), nullptr);
  std::string registry = rt::suite_path(rt::REGISTRY_ROOT);
  EXPECT_FALSE(sbxtest::file_exists(registry + "/host"));
  EXPECT_TRUE(sbxtest::file_exists(registry));
}

// A foreign file keeps the directory from being removed, which still counts as success; the
// agent's own memory file goes all the same.
TEST_F(HostHooks, CleanupKeepsAGroupDirectoryThatIsNotEmpty) {
  ASSERT_EQ(init({"-p", "5"}), 0) << log_;
  root_.write("suite/var/spool/veltra/foundation/registry/host/other.dat", "kept");
  ASSERT_EQ(agent_cleanup(), 0);
  EXPECT_TRUE(sbxtest::file_exists(host_file("other.dat")));
  EXPECT_FALSE(sbxtest::file_exists(host_file("memory")));
}

}  // namespace
}  // namespace hostagent
