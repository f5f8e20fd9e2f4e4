// sbxhostd run as a real daemon beside the fake peer manager.
#include <dirent.h>
#include <gtest/gtest.h>
#include <mntent.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/framework.h"
#include "runtime/obj.h"
#include "runtime/paths.h"
#include "runtime/vipc.h"
#include "tests/hostagent/registry.h"
#include "tests/support/fixtures.h"
#include "tests/support/reaper.h"
#include "tests/support/snmpd_fixture.h"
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
    // The miscellaneous group asks the master agent at every poll.
    if (snmpd_.start())
      setenv("SBX_SNMP_PEER", snmpd_.peer().c_str(), 1);
    else
      ADD_FAILURE() << snmpd_.log();
  }
  ~Hostd() override {
    reaper_.reset();  // kills and reaps what is left, then the queue and the root go
    peer_.reset();
  }

  // The fixture host facts below SBX_HOSTROOT.
  void fixture_host() {
    root_.write("host/proc/stat",
                "cpu  30 0 30 240\ncpu0 10 0 10 80\ncpu1 10 0 10 80\n"
                "cpu2 10 0 10 80\nintr 99\n");
    root_.write("host/proc/meminfo", "MemTotal: 4096 kB\nMemFree: 2048 kB\nSwapTotal: 0 kB\n");
    root_.write("host/etc/mtab", "rootfs / ext4 rw 0 0\n");
    // A plain file stands in for the ROM device: it opens at once and refuses its requests.
    root_.write("host/dev/vlthealth/vrom", "");
  }

  // The real machine's facts through a host root of links to them. A plain file stands in for
  // the ROM device, so that the first scan does not spend the retries of a missing one.
  void real_host() {
    sbxtest::mkdirs(root_.host());
    for (std::string d : {"proc", "etc", "sbin"})
      ASSERT_EQ(symlink(("/" + d).c_str(), (root_.host() + "/" + d).c_str()), 0) << d;
    root_.write("host/dev/vlthealth/vrom", "");
  }

  // The real machine itself: no host root.
  void bare_host() { unsetenv("SBX_HOSTROOT"); }

  // Starts the fake peer and the daemon; the launcher exits 0 at once.
  void start(std::vector<std::string> args) {
    peer_ = std::make_unique<fakepeer::FakePeer>();
    ASSERT_TRUE(peer_->ok());
    args.insert(args.begin(), HOSTD);
    std::vector<pid_t> before = sbxtest::Reaper::children();  // snmpd
    sbxtest::Child launcher(args, {}, log_path(), log_path());
    int st = launcher.wait(5000);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "launcher status " << st;
    ASSERT_TRUE(sbxtest::eventually([&] {
      for (pid_t p : sbxtest::Reaper::children())
        if (std::find(before.begin(), before.end(), p) == before.end()) daemon_ = p;
      return daemon_ > 0;
    }));
  }

  // Starts the daemon and waits for its registration, which follows the first creation of
  // every object and the signal set-up.
  void start_running(std::vector<std::string> args) {
    ASSERT_NO_FATAL_FAILURE(start(std::move(args)));
    ASSERT_TRUE(peer_->wait_connects(1, START_MS)) << log();
    ASSERT_TRUE(read_host("cpu.0"));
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
  sbxtest::SnmpdFixture snmpd_{root_.root(), {"rocommunity hosttest 127.0.0.1"}};
  std::unique_ptr<sbxtest::Reaper> reaper_ = std::make_unique<sbxtest::Reaper>();
  std::unique_ptr<fakepeer::FakePeer> peer_;
  pid_t daemon_ = -1;
};

TEST_F(Hostd, WithoutArgumentsItLogsAndExitsZero) {
  ASSERT_NO_FATAL_FAILURE(start({}));
  EXPECT_EQ(reaper_->wait_exit(daemon_, 5000), 0) << log();
  EXPECT_NE(log().find("sbxhostd: Insufficient parameters  (PEER3001)\n"), std::string::npos);
}

TEST_F(Hostd, RefusedOptionEndsTheStartWithStatusZero) {
  fixture_host();
  ASSERT_NO_FATAL_FAILURE(start({"-p", "-5"}));
  EXPECT_EQ(reaper_->wait_exit(daemon_, START_MS), 0) << log();
  EXPECT_NE(log().find("sbxhostd: Invalid polling rate  (PEER3002)\n"), std::string::npos);
  EXPECT_TRUE(host_files().empty());
}

TEST_F(Hostd, RegistersKeepsItsObjectsCurrentAndRemovesThemOnSigterm) {
  fixture_host();
  root_.write("suite/var/spool/veltra/foundation/registry/host/cpu.7", "an earlier run's file");
  ASSERT_NO_FATAL_FAILURE(start_running({"-p", "1"}));
  EXPECT_EQ(host_files(),
            (std::set<std::string>{"cpu.0", "cpu.1", "cpu.2", "filesys.0", "info", "memory", "misc",
                                   "swver.0", "swver.1", "swver.2", "swver.3"}));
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
  EXPECT_TRUE(
      peer_->wait_for([](const fakepeer::FakePeer &p) { return !p.disconnects().empty(); }));
}

TEST_F(Hostd, SecondAgentOnTheRootIsRefusedAndTheFirstKeepsServing) {
  fixture_host();
  start_running({"-p", "1"});
  std::set<std::string> files = host_files();
  std::string second_log = root_.root() + "/second.log";
  sbxtest::Child second({HOSTD, "-p", "1"}, {}, second_log, second_log);
  int st = second.wait(5000);
  ASSERT_TRUE(WIFEXITED(st)) << st;
  EXPECT_EQ(WEXITSTATUS(st), 1);
  EXPECT_NE(sbxtest::read_file(second_log).find("sbxhostd: another host agent holds "),
            std::string::npos)
      << sbxtest::read_file(second_log);
  // The first one's files stay and are still kept current; the peer heard nothing new.
  EXPECT_EQ(host_files(), files);
  root_.write("host/proc/meminfo", "MemTotal: 8192 kB\n");
  EXPECT_TRUE(sbxtest::eventually(
      [] { return item_i32(read_host("memory").get(), "vltHoPhysicalMemorySize") == 8; }));
  EXPECT_EQ(kill(daemon_, 0), 0);
  EXPECT_EQ(peer_->connects().size(), 1u);
  EXPECT_TRUE(peer_->disconnects().empty());
  // Once the first one has stopped, the root is free again.
  EXPECT_EQ(stop(), 0);
  daemon_ = -1;
  start_running({"-p", "1"});
}

// Without the ROM device the first scan spends 25 seconds in retries, after the 5-second start
// delay. A stop in either of them ends the agent at once, and nothing it wrote stays behind.
TEST_F(Hostd, StopDuringTheStartLeavesNoRegistryFile) {
  struct {
    const char *when;
    bool in_first_scan;
  } cases[] = {{"in the start delay", false}, {"in the first scan's ROM retries", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.when);
    fixture_host();
    unlink((root_.host() + "/dev/vlthealth/vrom").c_str());
    daemon_ = -1;
    start({"-p", "1"});
    if (c.in_first_scan)
      ASSERT_TRUE(sbxtest::eventually([] { return bool(read_host("misc")); }, START_MS)) << log();
    else
      std::this_thread::sleep_for(std::chrono::seconds(3));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(stop(), 0) << log();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_TRUE(host_files().empty());
    EXPECT_FALSE(read_host("swver.0"));
  }
}

// On this machine there is no health driver, no storage driver, no rpm and no module list: the
// first scan spends its 25 seconds of ROM retries once and the firmware rows stay unknown.
TEST_F(Hostd, OnThisMachineTheFirmwareRowsAreServedAsUnknown) {
  bare_host();
  ASSERT_NO_FATAL_FAILURE(start({"-p", "60"}));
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
  ASSERT_NO_FATAL_FAILURE(start_running({"-p", "1"}));
  unlink((root_.host() + "/etc/mtab").c_str());
  EXPECT_EQ(reaper_->wait_exit(daemon_, 10000), 0) << log();
  EXPECT_NE(log().find("sbxhostd: Can't open the file /etc/mnttab, error 2  (PEER3034)\n"),
            std::string::npos);
  EXPECT_TRUE(host_files().empty());
}

// ---- the real machine ---------------------------------------------------------------------------

// "Key:  N kB" of /proc/meminfo in megabytes, or -1.
long meminfo_mb(const std::string &key) {
  std::ifstream in("/proc/meminfo");
  std::string k;
  long kb;
  std::string unit;
  while (in >> k >> kb) {
    std::getline(in, unit);
    if (k == key + ":") return kb / 1024;
  }
  return -1;
}

// The host/filesys rows by their description.
std::map<std::string, testing::Record> filesys_rows() {
  std::map<std::string, testing::Record> out;
  std::string dir = rt::suite_path(rt::REGISTRY_ROOT) + "/host";
  if (DIR *d = opendir(dir.c_str())) {
    while (const dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name.rfind("filesys.", 0) != 0) continue;
      auto r = read_host(name);
      if (r) out[item_text(r.get(), "vltHoFileSysDesc")] = std::move(r);
    }
    closedir(d);
  }
  return out;
}

// The distinct mount points of this process's mount table with the device of their last line.
std::map<std::string, std::string> mount_points() {
  std::map<std::string, std::string> out;
  if (FILE *f = setmntent("/proc/self/mounts", "r")) {
    while (const mntent *m = getmntent(f)) out[m->mnt_dir] = m->mnt_fsname;
    endmntent(f);
  }
  return out;
}

// Every distinct mount point that statvfs can read has a row with its size and inode totals.
bool rows_match_mounts(std::string *why) {
  auto rows = filesys_rows();
  for (const auto &[dir, dev] : mount_points()) {
    struct statvfs st;
    if (dir.size() > 99 || dev.size() > 99 || statvfs(dir.c_str(), &st) != 0) continue;
    auto it = rows.find(dir + " on " + dev);
    if (it == rows.end()) {
      *why = "no row for " + dir;
      return false;
    }
    auto size = int32_t(uint64_t(st.f_frsize) * st.f_blocks / 1048576);
    if (item_i32(it->second.get(), "vltHoFileSysSpaceTotal") != size ||
        item_i32(it->second.get(), "vltHoFileSysAllocUnitsTotal") != int32_t(st.f_files)) {
      *why = "figures of " + dir;
      return false;
    }
  }
  return true;
}

// The /proc/stat order of the processor lines: host/cpu.N for processor id.
std::map<int, int> cpu_instances() {
  std::map<int, int> out;
  std::ifstream in("/proc/stat");
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (line.size() > 3 && line.compare(0, 3, "cpu") == 0 && isdigit(line[3]))
      out[std::stoi(line.substr(3))] = n++;
  }
  return out;
}

// A tmpfs mounted for the test, unmounted when the owner dies.
struct Tmpfs {
  std::string dir;
  bool mounted = false;
  Tmpfs(const std::string &d, const char *source) : dir(d) {
    sbxtest::mkdirs(dir);
    mounted = mount(source, dir.c_str(), "tmpfs", 0, "size=2m") == 0;
  }
  void unmount() {
    if (mounted) mounted = umount2(dir.c_str(), MNT_DETACH) != 0;
  }
  ~Tmpfs() { unmount(); }
};

// A process spinning on one processor, killed and reaped when the owner dies.
struct BusyLoop {
  pid_t pid = -1;
  explicit BusyLoop(int cpu) {
    pid = fork();
    if (pid == 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(cpu, &set);
      if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(1);
      for (;;) asm volatile("" ::: "memory");  // a loop the compiler keeps
    }
  }
  ~BusyLoop() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

TEST_F(Hostd, RealMemoryAndProcessorCountMatchProc) {
  ASSERT_NO_FATAL_FAILURE(real_host());
  ASSERT_NO_FATAL_FAILURE(start_running({"-p", "5"}));
  auto mem = [](const char *item) { return item_i32(read_host("memory").get(), item); };
  EXPECT_EQ(mem("vltHoPhysicalMemorySize"), meminfo_mb("MemTotal"));
  EXPECT_EQ(mem("vltHoPagingMemorySize"), meminfo_mb("SwapTotal"));
  EXPECT_TRUE(sbxtest::eventually(
      [&] { return mem("vltHoPagingMemoryFree") == meminfo_mb("SwapFree"); }, 15000));
  long free_mb = meminfo_mb("MemFree");
  EXPECT_NEAR(mem("vltHoPhysicalMemoryFree"), free_mb, 512 + free_mb / 20);

  size_t cpus = cpu_instances().size();
  ASSERT_GT(cpus, 0u);
  EXPECT_TRUE(read_host("cpu." + std::to_string(cpus - 1)));
  EXPECT_FALSE(read_host("cpu." + std::to_string(cpus)));
  EXPECT_EQ(stop(), 0);
  EXPECT_TRUE(host_files().empty());
}

TEST_F(Hostd, RealFileSystemsFollowMountAndUnmount) {
  ASSERT_NO_FATAL_FAILURE(real_host());
  ASSERT_NO_FATAL_FAILURE(start_running({"-p", "1"}));
  std::string why;
  EXPECT_TRUE(sbxtest::eventually([&] { return rows_match_mounts(&why); }, 15000)) << why;

  std::string dir = root_.root() + "/mnt";
  Tmpfs fs(dir, "sbxhosttest");
  if (!fs.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  std::string desc = dir + " on sbxhosttest";
  ASSERT_TRUE(sbxtest::eventually([&] { return filesys_rows().count(desc) == 1; }, 10000));
  auto row = std::move(filesys_rows()[desc]);
  EXPECT_EQ(item_i32(row.get(), "vltHoFileSysSpaceTotal"), 2);
  std::string file = row->path;

  fs.unmount();
  ASSERT_FALSE(fs.mounted);
  EXPECT_TRUE(sbxtest::eventually([&] { return filesys_rows().count(desc) == 0; }, 10000));
  EXPECT_FALSE(sbxtest::file_exists(file));
}

TEST_F(Hostd, BusyLoopDrivesItsProcessorsMinuteFigureUp) {
  ASSERT_NO_FATAL_FAILURE(real_host());
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int cpu = -1;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &allowed)) cpu = c;
  auto instances = cpu_instances();
  ASSERT_TRUE(instances.count(cpu));
  std::string name = "cpu." + std::to_string(instances[cpu]);

  BusyLoop busy(cpu);
  ASSERT_NO_FATAL_FAILURE(start_running({"-p", "5"}));
  // The first sample covers the time since boot; every later one is about 100 %.
  EXPECT_TRUE(sbxtest::eventually(
      [&] { return item_i32(read_host(name).get(), "vltHoCpuUtilMin") >= 90; }, 90000))
      << item_i32(read_host(name).get(), "vltHoCpuUtilMin");
}

// ---- SETs and the test trap over the mailboxes -------------------------------------------------

// Both passes of a SET as the peer manager sends them; the second only after an accepted first.
int set_both(fakepeer::FakePeer &peer, pid_t agent, const char *regname, uint32_t item,
             const std::string &value) {
  int rc = peer.set(agent, regname, rt::OP_GET, item, value);
  return rc != rt::MAIL_ACK ? rc : peer.set(agent, regname, rt::OP_SET, item, value);
}

TEST_F(Hostd, RoleDetailTakesFiveHundredTwelveCharactersAndComesBackAfterARestart) {
  fixture_host();
  ASSERT_NO_FATAL_FAILURE(start_running({"-p", "1"}));
  std::string detail(512, 'd');
  EXPECT_EQ(set_both(*peer_, daemon_, "host/info", 6, detail), rt::MAIL_ACK);
  EXPECT_EQ(set_both(*peer_, daemon_, "host/info", 6, detail + "x"), rt::MAIL_NAK);
  EXPECT_EQ(set_both(*peer_, daemon_, "host/info", 5, std::string(65, 'r')), rt::MAIL_NAK);
  EXPECT_EQ(item_text(read_host("info").get(), "vltHoSystemRoleDetail"), detail);

  EXPECT_EQ(stop(), 0);
  daemon_ = -1;
  ASSERT_NO_FATAL_FAILURE(start_running({"-p", "1"}));
  EXPECT_EQ(item_text(read_host("info").get(), "vltHoSystemRoleDetail"), detail);
}

TEST_F(Hostd, GenericDataSetRaisesTrap11003WithTheNewText) {
  fixture_host();
  ASSERT_NO_FATAL_FAILURE(start_running({"-p", "1"}));
  std::string text(254, 'g');
  EXPECT_EQ(set_both(*peer_, daemon_, "host/misc", 5, text), rt::MAIL_ACK);
  ASSERT_TRUE(peer_->wait_for([](const fakepeer::FakePeer &p) { return !p.traps().empty(); }));
  fakepeer::Trap t = peer_->traps().front();
  EXPECT_EQ(t.sender, daemon_);
  EXPECT_EQ(t.regname, "host/misc");
  EXPECT_EQ(t.trap_id, 11003);
  EXPECT_EQ(t.ids, std::vector<int32_t>{5});
  EXPECT_EQ(t.text, "Trap-ID=11003\n\nVeltra Generic Test Trap (11003): " + text);
  EXPECT_EQ(item_text(read_host("misc").get(), "vltHoGenericData"), text);

  // Refused on the check pass: no trap, no change.
  EXPECT_EQ(set_both(*peer_, daemon_, "host/misc", 5, text + "h"), rt::MAIL_NAK);
  EXPECT_EQ(peer_->traps().size(), 1u);
}

TEST_F(Hostd, PollFrequencySetMovesThePolls) {
  fixture_host();
  ASSERT_NO_FATAL_FAILURE(start_running({"-p", "60"}));
  EXPECT_EQ(peer_->set_int(daemon_, "host/misc", rt::OP_GET, 3, 1), rt::MAIL_NAK);
  EXPECT_EQ(peer_->set_int(daemon_, "host/misc", rt::OP_GET, 3, 2), rt::MAIL_ACK);
  EXPECT_EQ(peer_->set_int(daemon_, "host/misc", rt::OP_SET, 3, 2), rt::MAIL_ACK);
  // With 60-second polls nothing would change for a minute; now the next poll comes in 2.
  root_.write("host/proc/meminfo", "MemTotal: 8192 kB\n");
  EXPECT_TRUE(sbxtest::eventually(
      [] { return item_i32(read_host("memory").get(), "vltHoPhysicalMemorySize") == 8; }, 6000));
  EXPECT_EQ(item_i32(read_host("misc").get(), "vltHoOsCommonPollFreq"), 2);
}

}  // namespace
}  // namespace hostagent
