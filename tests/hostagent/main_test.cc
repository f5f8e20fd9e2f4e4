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

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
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
    root_.write("host/proc/stat",
                "cpu  30 0 30 240\ncpu0 10 0 10 80\ncpu1 10 0 10 80\n"
                "cpu2 10 0 10 80\nintr 99\n");
    root_.write("host/proc/meminfo", "MemTotal: 4096 kB\nMemFree: 2048 kB\nSwapTotal: 0 kB\n");
    root_.write("host/etc/mtab", "rootfs / ext4 rw 0 0\n");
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

  // Starts the daemon and waits for its registration, which follows the first creation of
  // every object and the signal set-up.
  void start_running(std::vector<std::string> args) {
    start(std::move(args));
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
  EXPECT_EQ(host_files(),
            (std::set<std::string>{"cpu.0", "cpu.1", "cpu.2", "filesys.0", "memory"}));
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

TEST_F(Hostd, FailedPollEndsTheAgentAndRemovesItsFiles) {
  fixture_host();
  start_running({"-p", "1"});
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
  real_host();
  start_running({"-p", "5"});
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
  real_host();
  start_running({"-p", "1"});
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
  real_host();
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int cpu = -1;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &allowed)) cpu = c;
  auto instances = cpu_instances();
  ASSERT_TRUE(instances.count(cpu));
  std::string name = "cpu." + std::to_string(instances[cpu]);

  BusyLoop busy(cpu);
  start_running({"-p", "5"});
  // The first sample covers the time since boot; every later one is about 100 %.
  EXPECT_TRUE(sbxtest::eventually(
      [&] { return item_i32(read_host(name).get(), "vltHoCpuUtilMin") >= 90; }, 90000))
      << item_i32(read_host(name).get(), "vltHoCpuUtilMin");
}

}  // namespace
}  // namespace hostagent
