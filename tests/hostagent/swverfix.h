// Helpers of the host agent tests: the surroundings of the software-version table. A host/misc
// object with the table's next index, a fake rpm first in PATH with its listing, a fake lsmod
// below the host root, and devices behind the seam.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "hostagent/hostobj.h"
#include "hostagent/hostsys.h"
#include "hostagent/swver.h"
#include "hostagent/vrom.h"
#include "tests/hostagent/fakedev.h"
#include "tests/hostagent/registry.h"
#include "tests/support/fixtures.h"

namespace hostagent::testing {

// One package as "rpm -qai" describes it.
struct Package {
  std::string name, version, summary;
};

inline std::string rpm_listing(const std::vector<Package> &packages) {
  std::string out;
  for (const Package &p : packages) {
    out += "Name        : " + p.name + "\n";
    out += "Version     : " + p.version + "\n";
    out += "Release     : 1\n";
    out += "Summary     : " + p.summary + "\n";
    out += "Description :\nThe " + p.name + " package.\n";
  }
  return out;
}

class SwverTest : public ::testing::Test {
 protected:
  SwverTest() {
    hostsys().pause_seconds = [](unsigned s) { pauses().push_back(s); };
    pauses().clear();
    std::string bin = root_.root() + "/bin";
    sbxtest::mkdirs(bin);
    EXPECT_EQ(symlink(SBX_SOURCE_DIR "/tests/hostagent/rpm", (bin + "/rpm").c_str()), 0);
    saved_path_ = getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (bin + ":" + saved_path_).c_str(), 1);
    setenv("SBX_FAKE_RPM_LIST", rpm_list().c_str(), 1);
    modules({});
  }
  ~SwverTest() override {
    swver_forget();
    vrom_forget();
    (void)rt::delete_obj(host_objects(), nullptr, 0);
    hostsys_reset();
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("SBX_FAKE_RPM_LIST");
  }

  static std::vector<unsigned> &pauses() {
    static std::vector<unsigned> p;
    return p;
  }

  // host/misc with only the item the table uses.
  void make_misc(int32_t next_index = 0) {
    static const HostItem item = {"vltHoSwVerNextIndex", rt::ITEM_SIGNED, 4, 0};
    rt::obj_header *misc = host_create_obj("misc", false, 4, &item, 1);
    ASSERT_NE(misc, nullptr);
    rt::obj_item_set_i32(&rt::obj_items(misc)[0], next_index);
    ASSERT_EQ(rt::log_data(misc), 0);
  }
  int32_t next_index() const { return item_i32(read_host("misc").get(), "vltHoSwVerNextIndex"); }

  std::string rpm_list() const { return root_.root() + "/rpm-list"; }
  void packages(const std::vector<Package> &p) const { root_.write("rpm-list", rpm_listing(p)); }
  // rpm's calls so far, one line each.
  std::string rpm_calls() const { return sbxtest::read_file(rpm_list() + ".calls"); }

  // /sbin/lsmod below the host root, listing these modules under lsmod's heading.
  void modules(const std::vector<std::string> &names) const {
    std::string script = "#!/bin/sh\ncat <<'END'\nModule                  Size  Used by\n";
    for (const auto &n : names) script += n + "                 16384  0\n";
    script += "END\n";
    root_.write("host/sbin/lsmod", script);
    chmod((root_.host() + "/sbin/lsmod").c_str(), 0755);
  }

  // The row's value area as a peer reads it.
  static SwverValues row(int n) {
    SwverValues v{};
    auto r = read_host("swver." + std::to_string(n));
    if (r) memcpy(&v, rt::obj_values(r.get()), sizeof v);
    return v;
  }

  sbxtest::TempRoot root_;
  FakeDevices devices_;
  std::string saved_path_;
};

}  // namespace hostagent::testing
