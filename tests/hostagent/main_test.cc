// sbxhostd run as a real daemon beside the fake peer manager.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <mntent.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/framework.h"
#include "runtime/obj.h"
#include "runtime/paths.h"
#include "runtime/vipc.h"
#include "tests/hostagent/registry.h"
#include "tests/support/fixtures.h"
#include "tests/support/reaper.h"
#include "tools/fakepeer/fakepeer.h"

namespace hostagent {
namespace {

using testing::host_file;
using testing::item_i32;
using testing::item_text;
using testing::read_host;

const std::string HOSTD = SBX_BIN_DIR "/sbxhostd";
constexpr int START_MS = 20000;  // the 5-second start delay and the first creation

class Hostd : public ::testing::Test {
 protected:
  Hostd() {
    sbxtest::mkdirs(root_.root() + "/persist");
    setenv("SNMP_PERSISTENT_DIR", (root_.root() + "/persist").c_str(), 1);
    setenv("SNMPCONFPATH", (root_.root() + "/snmp").c_str(), 1);
    root_.write("snmp/snmpd.conf", "rocommunity hosttest 127.0.0.1\n");
  }
  ~Hostd() override {
    reaper_.reset();  // kills and reaps what is left, then the queue and the root go
    peer_.reset();
  }

  // The fixture host facts below SBX_HOSTROOT.
  void fixture_host() {
    root_.write("host/proc/stat", "cpu  30 0 30 240\ncpu0 10 0 10 80\ncpu1 10 0 10 80\n"
                                  "cpu2 10 0 10 80\nintr 99\n");
    root_.write("host/proc/meminfo", "MemTotal: 4096 kB\nMemFree: 2048 kB\nSwapTotal: 0 kB\n");
    root_.write("host/etc/mtab", "rootfs / ext4 rw 0 0\n");
    // A plain file stands in for the ROM device: it opens at once and refuses its requests.
    root_.write("host/dev/vlthealth/vrom", "");
  }

  // The real machine's facts: no host root.
  void real_host() { unsetenv("SBX_HOSTROOT"); }

  // Starts the fake peer and the daemon; the launcher exits 0 at once.
  void start(std::vector<std::string> args) {
    peer_ = std::make_unique<fakepeer::FakePeer>();
    ASSERT_TRUE(peer_->ok());
    args.insert(args.begin(), HOSTD);
    sbxtest::Child launcher(args, {}, log_path(), log_path());
    int st = launcher.wait(5000);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "launcher status " << st;
    ASSERT_TRUE(sbxtest::eventually([] { return !sbxtest::Reaper::children().empty(); }));
    daemon_ = sbxtest::Reaper::children().front();
  }

  // Starts the daemon and waits for the last object of its first creation.
  void start_running(std::vector<std::string> args) {
    start(std::move(args));
    ASSERT_TRUE(sbxtest::eventually([] { return bool(read_host("cpu.0")); }, START_MS)) << log();
  }

  // Ends the daemon with sig; its exit status.
  int stop(int sig = SIGTERM) {
    kill(daemon_, sig);
    return reaper_->wait_exit(daemon_, 10000);
  }

  std::string log_path() const { return root_.root() + "/hostd.log"; }
  std::string log() const { return sbxtest::read_file(log_path()); }

  // The host group's file names.
  static std::set<std::string> host_files() {
    std::set<std::string> out;
    std::string dir = rt::suite_path(rt::REGISTRY_ROOT) + "/host";
    if (DIR *d = opendir(dir.c_str())) {
      while (const dirent *e = readdir(d))
        if (e->d_name[0] != '.') out.insert(e->d_name);
      closedir(d);
    }
    return out;
  }

  sbxtest::TempRoot root_;
  std::unique_ptr<sbxtest::Reaper> reaper_ = std::make_unique<sbxtest::Reaper>();
  std::unique_ptr<fakepeer::FakePeer> peer_;
  pid_t daemon_ = -1;
};

TEST_F(Hostd, WithoutArgumentsItLogsAndExitsZero) {
  start({});
  EXPECT_EQ(reaper_->wait_exit(daemon_, 5000), 0) << log();
  EXPECT_NE(log().find("sbxhostd: Insufficient parameters  (PEER3001)\n"), std::string::npos);
}

TEST_F(Hostd, RefusedOptionEndsTheStartWithStatusZero) {
  fixture_host();
  start({"-p", "-5"});
  EXPECT_EQ(reaper_->wait_exit(daemon_, START_MS), 0) << log();
  EXPECT_NE(log().find("sbxhostd: Invalid polling rate  (PEER3002)\n"), std::string::npos);
  EXPECT_TRUE(host_files().empty());
}

TEST_F(Hostd, RegistersKeepsItsObjectsCurrentAndRemovesThemOnSigterm) {
  fixture_host();
  root_.write("suite/var/spool/veltra/foundation/registry/host/cpu.7", "an earlier run's file");
  start_running({"-p", "1"});
  EXPECT_EQ(host_files(), (std::set<std::string>{"cpu.0", "cpu.1", "cpu.2", "filesys.0", "memory",
                                                 "swver.0", "swver.1", "swver.2", "swver.3"}));
  ASSERT_TRUE(peer_->wait_connects(1));
  EXPECT_EQ(peer_->connects()[0].mbox, daemon_);
  EXPECT_EQ(peer_->connects()[0].name, "sbxhostd");
  EXPECT_EQ(read_host("memory")->mbox.get(), daemon_);  // SETs go to the owner

  root_.write("host/proc/meminfo", "MemTotal: 8192 kB\n");
  EXPECT_TRUE(sbxtest::eventually(
      [] { return item_i32(read_host("memory").get(), "vltHoPhysicalMemorySize") == 8; }));
  EXPECT_EQ(item_text(read_host("filesys.0").get(), "vltHoFileSysDesc"), "/ on rootfs");

  EXPECT_EQ(stop(), 0);
  EXPECT_TRUE(host_files().empty());
  EXPECT_FALSE(sbxtest::file_exists(rt::suite_path(rt::REGISTRY_ROOT) + "/host"));
  EXPECT_TRUE(peer_->wait_for([](const fakepeer::FakePeer &p) { return !p.disconnects().empty(); }));
}

// On this machine there is no health driver, no storage driver, no rpm and no module list: the
// first scan spends its 25 seconds of ROM retries once and the firmware rows stay unknown.
TEST_F(Hostd, OnThisMachineTheFirmwareRowsAreServedAsUnknown) {
  real_host();
  start({"-p", "60"});
  ASSERT_TRUE(sbxtest::eventually([] { return bool(read_host("swver.3")); }, START_MS)) << log();
  const char *names[] = {"CONFIG", "SYSTEMBIOSUP", "DIAGS", "DISKDR"};
  for (int i = 0; i < 4; ++i) {
    auto row = read_host("swver." + std::to_string(i));
    ASSERT_TRUE(row);
    EXPECT_EQ(item_text(row.get(), "vltHoSwVerName"), names[i]);
    EXPECT_EQ(item_i32(row.get(), "vltHoSwVerStatus"), 1);
    EXPECT_EQ(item_i32(row.get(), "vltHoSwVerType"), 4);
    EXPECT_EQ(item_text(row.get(), "vltHoSwVerVersion"), "0.0");
  }
  constexpr int ROM_RETRIES_MS = 25000 + START_MS;
  ASSERT_TRUE(sbxtest::eventually([] { return bool(read_host("cpu.0")); }, ROM_RETRIES_MS))
      << log();
  EXPECT_FALSE(read_host("swver.4"));
  EXPECT_EQ(item_i32(read_host("swver.0").get(), "vltHoSwVerStatus"), 1);
  ASSERT_TRUE(peer_->wait_connects(1));  // signals are handled from here on
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(log(), "");
}

TEST_F(Hostd, FailedPollEndsTheAgentAndRemovesItsFiles) {
  fixture_host();
  start_running({"-p", "1"});
  unlink((root_.host() + "/etc/mtab").c_str());
  EXPECT_EQ(reaper_->wait_exit(daemon_, 10000), 0) << log();
  EXPECT_NE(log().find("sbxhostd: Can't open the file /etc/mnttab, error 2  (PEER3034)\n"),
            std::string::npos);
  EXPECT_TRUE(host_files().empty());
}

}  // namespace
}  // namespace hostagent
