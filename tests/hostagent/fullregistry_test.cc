// The host agent on a registry whose file system fills up: its rewrites fail and are logged,
// every file a reader opens meanwhile is a whole record, the agent keeps running, and once there
// is room again its next polls bring the files up to date.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/obj.h"
#include "runtime/paths.h"
#include "tests/support/fixtures.h"
#include "tests/support/reaper.h"
#include "tests/support/suite_road.h"
#include "tests/support/tmpfs.h"

namespace {

namespace fs = std::filesystem;

int32_t memory_mb(const std::string &registry) {
  rt::obj_header *r = rt::read_obj_file((registry + "/host/memory").c_str());
  if (r == nullptr) return -2;
  int i = rt::find_item_index("vltHoPhysicalMemorySize", r);
  int32_t v = i < 0 ? -2 : rt::obj_item_i32(rt::obj_items(r) + i);
  std::free(r);
  return v;
}

// Every object file below dir reads back as a whole record. A "<object>.tmp" is a rewrite in
// progress, which no reader opens: it only becomes the object's file by its rename.
bool all_whole(const std::string &dir, std::string &bad) {
  std::error_code ec;
  for (const auto &e : fs::recursive_directory_iterator(dir, ec)) {
    if (!e.is_regular_file() || e.path().filename().string()[0] == '.' ||
        e.path().extension() == ".tmp")
      continue;
    rt::obj_header *r = rt::read_obj_file(e.path().c_str());
    if (r == nullptr && fs::exists(e.path())) {
      bad = e.path();
      return false;
    }
    std::free(r);
  }
  return true;
}

std::string meminfo(long total_kb) {
  return "MemTotal: " + std::to_string(total_kb) +
         " kB\nMemFree: 1048576 kB\nSwapTotal: 524288 kB\nSwapFree: 262144 kB\n";
}

TEST(FullRegistry, HostAgentRidesOutAFullFileSystem) {
  sbxtest::TempRoot root;
  sbxtest::SmallTmpfs tmpfs(root.suite(), "512k");
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here, errno " << tmpfs.error();
  const std::string registry = rt::suite_path(rt::REGISTRY_ROOT);
  sbxtest::mkdirs(registry);
  sbxtest::mkdirs(rt::suite_path(rt::FOUNDATION_DIR));
  root.write("host/proc/stat", "cpu  10 0 10 80\ncpu0 10 0 10 80\n");
  root.write("host/proc/meminfo", meminfo(2097152));
  root.write("host/etc/mtab", "rootfs / ext4 rw 0 0\n");
  // A ROM device that refuses at once, so the first firmware scan does not retry for 25 s.
  root.write("host/dev/vlthealth/vrom", "");
  root.write("snmp/snmpd.conf", "rocommunity fulltest 127.0.0.1\n");
  setenv("SNMPCONFPATH", (root.root() + "/snmp").c_str(), 1);

  sbxtest::Reaper reaper;
  sbxtest::Daemon host({std::string(SBX_BIN_DIR) + "/sbxhostd", "-p", "1"},
                       root.root() + "/host.log");
  ASSERT_TRUE(sbxtest::eventually([&] { return memory_mb(registry) == 2048; }, 40000))
      << host.log();

  // Fill what is left, then give the agent something new to write.
  const std::string filler = root.suite() + "/filler";
  std::FILE *f = std::fopen(filler.c_str(), "w");
  ASSERT_NE(f, nullptr);
  static const char block[4096] = {};
  while (std::fwrite(block, 1, sizeof block, f) == sizeof block && std::fflush(f) == 0) {
  }
  std::fclose(f);
  root.write("host/proc/meminfo", meminfo(4194304));

  std::string bad;
  EXPECT_TRUE(sbxtest::eventually(
      [&] {
        EXPECT_TRUE(all_whole(registry, bad)) << bad;
        return host.log().find("log_data:") != std::string::npos;
      },
      40000))
      << host.log();
  EXPECT_EQ(memory_mb(registry), 2048);
  EXPECT_TRUE(host.running());

  ASSERT_EQ(unlink(filler.c_str()), 0);
  EXPECT_TRUE(sbxtest::eventually([&] { return memory_mb(registry) == 4096; }, 40000))
      << host.log();
  EXPECT_TRUE(all_whole(registry, bad)) << bad;
  EXPECT_TRUE(host.running());
  unsetenv("SNMPCONFPATH");
}

}  // namespace
