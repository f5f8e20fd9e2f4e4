/*
 * Checks the host/info object: what do_info() puts in it, and how its role and role detail are
 * changed and saved. do_info(true) creates the object and do_info(false) refreshes an existing
 * one, so most tests start with the former. SETs run in two passes, OP_GET to check the value and
 * OP_SET to apply it, and set_both() sends both. Role texts live in files below the temporary
 * root, which lets the tests compare the object with what was saved.
 */
#include "hostagent/info.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "hostagent/appliance.h"
#include "hostagent/hostobj.h"
#include "hostagent/rootfile.h"
#include "runtime/fd.h"
#include "tests/hostagent/master.h"
#include "tests/hostagent/registry.h"
#include "tests/hostagent/sets.h"
#include "tests/support/fixtures.h"

namespace hostagent {
namespace {

using testing::item_i32;
using testing::item_text;
using testing::Listener;
using testing::read_host;
using testing::set_both;
using testing::set_pass;

// Positions from 0 among the seven items of host/info, used both as the item number of a SET and
// as an index into obj_items().
constexpr int ROLE = 5, DETAIL = 6;

class Info : public ::testing::Test {
 protected:
  // Aiming the telnet check at a closed port makes vltHoTelnet 2 by default, whatever the machine
  // running the tests listens on.
  void SetUp() override { setenv("SBX_TELNET_PORT", std::to_string(closed_port()).c_str(), 1); }
  void TearDown() override {
    (void)rt::delete_obj(host_objects(), nullptr, 0);
    appliance_forget();
    unsetenv("SBX_TELNET_PORT");
  }
  // A loopback port nothing listens on (it was free a moment ago).
  static int closed_port() { return sbxtest::free_port(false); }
  std::string root_file(const char *name) const { return sbxtest::read_file(root_file_path(name)); }

  sbxtest::TempRoot root_;
};

TEST_F(Info, OrdinaryServerNamesLinuxItsReleaseAndItsHost) {
  ASSERT_EQ(do_info(true), 0);
  auto r = read_host("info");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->item_count.get(), 7);
  EXPECT_EQ(r->value_size.get(), 1356);
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  EXPECT_EQ(item_text(r.get(), "vltHoName"), "Linux");
  // No space stands before the "v": release 6.1.0 with version "#1 SMP" reads "Release: 6.1.0v#1
  // SMP".
  EXPECT_EQ(item_text(r.get(), "vltHoVersion"),
            std::string("Release: ") + u.release + "v" + u.version);
  EXPECT_EQ(item_text(r.get(), "vltHoDesc"), std::string("Host Name: ") + u.nodename);
  EXPECT_EQ(item_i32(r.get(), "vltHoOsType"), 14);
  EXPECT_EQ(item_i32(r.get(), "vltHoTelnet"), 2);
  EXPECT_EQ(item_text(r.get(), "vltHoSystemRole"), "");
  EXPECT_EQ(item_text(r.get(), "vltHoSystemRoleDetail"), "");
}

TEST_F(Info, ApplianceReportsItsOwnSystem) {
  root_.write("suite/etc/vominfo.cfg",
              "ProductName = Box\nProductID = 3\nLomxVersion = 1\nLomxName = l\n"
              "OsVersion = 'Appliance 7.2'\nOsName = " +
                  std::string(300, 'A') + "\n");
  ASSERT_EQ(do_info(true), 0);
  auto r = read_host("info");
  // The 300-character name is cut to 255, and below, the quotes around OsVersion are gone from the
  // value.
  EXPECT_EQ(item_text(r.get(), "vltHoName"), std::string(255, 'A'));
  EXPECT_EQ(item_text(r.get(), "vltHoVersion"), "Appliance 7.2");
  EXPECT_EQ(item_text(r.get(), "vltHoDesc"), "");
  EXPECT_EQ(item_i32(r.get(), "vltHoOsType"), 1);
}

TEST_F(Info, TelnetCheckFollowsTheListenerAtEveryCall) {
  Listener l;
  ASSERT_GT(l.port, 0);
  setenv("SBX_TELNET_PORT", std::to_string(l.port).c_str(), 1);
  ASSERT_EQ(do_info(true), 0);
  EXPECT_EQ(item_i32(read_host("info").get(), "vltHoTelnet"), 3);
  int port = l.port;
  l.fd.reset();
  setenv("SBX_TELNET_PORT", std::to_string(port).c_str(), 1);
  // A refresh without re-creation must probe the port again, so the value falls from 3, listening,
  // to 2 once the listener is closed.
  ASSERT_EQ(do_info(false), 0);
  EXPECT_EQ(item_i32(read_host("info").get(), "vltHoTelnet"), 2);
}

TEST_F(Info, TelnetPortComesFromTheSettingOrTheServiceTable) {
  struct {
    const char *setting;
    // A setting counts only if all of it is a number from 1 to 65535; zero, 65536, trailing
    // letters and an empty text fall back to the table.
    int expect;  // 0: the service table's
  } cases[] = {{"2323", 2323}, {"0", 0}, {"65536", 0}, {"23x", 0}, {"", 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.setting);
    setenv("SBX_TELNET_PORT", c.setting, 1);
    // The expectation comes from this machine's own table, since telnet may be absent there, in
    // which case -1 is due. s_port is in network byte order, hence the ntohs().
    const servent *se = getservbyname("telnet", "tcp");
    int table = se != nullptr ? ntohs(static_cast<uint16_t>(se->s_port)) : -1;
    EXPECT_EQ(telnet_port(), c.expect != 0 ? c.expect : table);
  }
}

TEST_F(Info, RoleAndDetailComeBackFromTheirFiles) {
  root_.write("suite/var/spool/veltra/foundation/registry/vlthosystemrole.dat",
              std::string(70, 'r'));
  root_.write("suite/var/spool/veltra/foundation/registry/vlthosystemroledetail.dat", "detail");
  // Loosens the mode first, so that the 0600 found at the end can only come from do_info()
  // tightening it on load.
  chmod(root_file_path(SYSTEM_ROLE_DETAIL_FILE).c_str(), 0644);
  ASSERT_EQ(do_info(true), 0);
  auto r = read_host("info");
  EXPECT_EQ(item_text(r.get(), "vltHoSystemRole"), std::string(64, 'r'));
  EXPECT_EQ(item_text(r.get(), "vltHoSystemRoleDetail"), "detail");
  struct stat st {};
  ASSERT_EQ(stat(root_file_path(SYSTEM_ROLE_DETAIL_FILE).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(Info, RoleSetsKeepTheirLimits) {
  ASSERT_EQ(do_info(true), 0);
  struct {
    int item;
    const char *item_name;
    const char *file;
    size_t max;
  } cases[] = {{ROLE, "vltHoSystemRole", SYSTEM_ROLE_FILE, 64},
               {DETAIL, "vltHoSystemRoleDetail", SYSTEM_ROLE_DETAIL_FILE, 512}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.item_name);
    std::string fits(c.max, 'a'), too_long(c.max + 1, 'b');
    // OP_GET is the check pass: it accepts or refuses the value, and the file must not exist
    // afterwards.
    EXPECT_EQ(set_pass("host/info", rt::OP_GET, c.item, fits), 0);
    EXPECT_FALSE(sbxtest::file_exists(root_file_path(c.file))) << "the check pass saves nothing";
    EXPECT_EQ(set_both("host/info", c.item, fits), 0);
    EXPECT_EQ(root_file(c.file), fits);
    EXPECT_EQ(item_text(read_host("info").get(), c.item_name), fits);
    struct stat st {};
    ASSERT_EQ(stat(root_file_path(c.file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    EXPECT_EQ(set_pass("host/info", rt::OP_GET, c.item, too_long), -1);
    // A short text after one of full length shows that the file is replaced as a whole, with no
    // tail of the longer text left.
    EXPECT_EQ(set_both("host/info", c.item, "short"), 0);
    EXPECT_EQ(root_file(c.file), "short");
    EXPECT_EQ(item_text(read_host("info").get(), c.item_name), "short");
  }
}

TEST_F(Info, HandlerRefusesOtherItemsAndLongValues) {
  ASSERT_EQ(do_info(true), 0);
  rt::obj_header *obj = host_find_obj("host/info");
  ASSERT_NE(obj, nullptr);
  rt::obj_item *items = rt::obj_items(obj);
  // The buffer is longer than any length passed below, so the handler has to judge by the length
  // argument and not by where the text ends.
  const std::string text(600, 'x');
  const auto *v = reinterpret_cast<const unsigned char *>(text.c_str());
  EXPECT_EQ(info_set(rt::OP_GET, obj, &items[0], v, 1), -1);
  EXPECT_EQ(info_set(rt::OP_GET, obj, &items[ROLE], v, 65), -1);
  EXPECT_EQ(info_set(rt::OP_GET, obj, &items[DETAIL], v, 513), -1);
  EXPECT_EQ(info_set(rt::OP_GET, obj, &items[DETAIL], v, 512), 0);
}

TEST_F(Info, RoleThatCannotBeSavedIsRefusedAndTheOldOneStays) {
  ASSERT_EQ(do_info(true), 0);
  ASSERT_EQ(set_both("host/info", ROLE, "old role"), 0);

  // A write that fails part-way (the file size limit) leaves the old file whole.
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  // By default, writing past the limit raises SIGXFSZ and ends the process; with the signal
  // ignored, the write fails with an error that save_system_role() can report.
  signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit drops to 4 bytes. Keeping the hard limit is what allows an unprivileged
  // process to raise it again afterwards.
  struct rlimit small = {4, saved.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  InfoValues v{};
  int rc = save_system_role("a new role that does not fit", v);
  // Restored before the expectations, because the limit covers the whole process and would also
  // hit test output going to a file.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(v.role[0], '\0') << "the value changes only once the file is saved";
  EXPECT_EQ(root_file(SYSTEM_ROLE_FILE), "old role");

  // A file that cannot be replaced refuses the SET on its apply pass.
  std::string detail = root_file_path(SYSTEM_ROLE_DETAIL_FILE);
  // Makes the detail file's path a directory that is not empty, which a rename of a file cannot
  // replace.
  sbxtest::mkdirs(detail + "/blocker");
  // The check pass saves nothing, so it cannot notice the blocked path and accepts; the refusal
  // comes on the apply pass, and the item keeps its empty value.
  EXPECT_EQ(set_pass("host/info", rt::OP_GET, DETAIL, "new detail"), 0);
  EXPECT_EQ(set_pass("host/info", rt::OP_SET, DETAIL, "new detail"), -1);
  EXPECT_EQ(item_text(read_host("info").get(), "vltHoSystemRoleDetail"), "");
  EXPECT_EQ(item_text(read_host("info").get(), "vltHoSystemRole"), "old role");
}

// Without an earlier do_info(true) there is no object to refresh, and the call reports that
// instead of creating one.
TEST_F(Info, MissingObjectFailsThePoll) { EXPECT_EQ(do_info(false), -1); }

}  // namespace
}  // namespace hostagent
