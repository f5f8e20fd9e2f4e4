/*
 * Checks the host agent's miscellaneous group: do_misc creates the object, refreshes it on later
 * polls and gathers a status array from a running snmpd that serves other groups, from registry
 * files and from the appliance object. SETs are judged by the registry file, the agent's running
 * state and the GUID file. A test sets up the SNMP side before its first do_misc, through
 * start_master or, when no snmpd is wanted, through start_agent_state alone. TearDown then clears
 * what the process would carry into the next test.
 */
#include "hostagent/misc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "hostagent/appliance.h"
#include "hostagent/hostobj.h"
#include "hostagent/rootfile.h"
#include "runtime/framework.h"
#include "runtime/obj.h"
#include "runtime/paths.h"
#include "runtime/snmpclient.h"
#include "runtime/snmpconf.h"
#include "tests/hostagent/master.h"
#include "tests/hostagent/registry.h"
#include "tests/hostagent/sets.h"
#include "tests/support/fixtures.h"
#include "tests/support/snmpd_fixture.h"

namespace hostagent {
namespace {

using testing::GroupAnswer;
using testing::host_file;
using testing::int_bytes;
using testing::item_i32;
using testing::item_text;
using testing::read_host;
using testing::set_both;
using testing::set_pass;

// Positions of the items within the host/misc object, as set_pass and set_both take them; they
// have to follow the order in which the object defines its items.
constexpr int POLL_FREQ = 3, GENERIC = 5, GUID = 10;
// Goes into both snmpd's configuration and the agent's own snmpd.conf; a mismatch would leave the
// agent's queries unanswered.
const std::string COMMUNITY = "misctest";

// The raw bytes of an item of a record read back, cut to its current length.
std::string item_raw(const rt::obj_header *r, const char *name) {
  // The stored length decides how much is returned, not the first NUL, as GUID, date and status
  // array can hold zero bytes.
  int i = rt::find_item_index(name, r);
  if (i < 0) return "<none>";
  const rt::obj_item *it = rt::obj_items(r) + i;
  return std::string(reinterpret_cast<const char *>(rt::obj_item_value(it)), it->length.get());
}

std::vector<std::string> master_conf(const std::vector<GroupAnswer> &groups) {
  std::vector<std::string> lines = {"rocommunity " + COMMUNITY + " 127.0.0.1"};
  for (auto &l : testing::override_lines(groups)) lines.push_back(l);
  return lines;
}

// A record of another agent at the registry root's path rel with SIGNED items of these values.
void write_record(const std::string &rel, const std::vector<int32_t> &values) {
  std::string path = rt::suite_path(rt::REGISTRY_ROOT) + "/" + rel;
  int n = static_cast<int>(values.size());
  // The record is created without a list, so it is freed here once log_data has put it in its
  // file. Each value takes 4 bytes, and item i points at offset 4 * i.
  rt::obj_header *r = rt::create_obj(nullptr, 1, path.c_str(), 0, 4 * n, n);
  // An ASSERT in a helper leaves only the helper, which is why the tests wrap the call in
  // ASSERT_NO_FATAL_FAILURE.
  ASSERT_NE(r, nullptr);
  for (int i = 0; i < n; ++i) {
    rt::obj_item *it = rt::obj_items(r) + i;
    (void)rt::define_item(i, it, ("item" + std::to_string(i)).c_str(), 4, rt::ITEM_SIGNED,
                          rt::ACCESS_RD, rt::STATUS_ENABLED, rt::obj_values(r) + 4 * i, nullptr);
    rt::obj_item_set_i32(it, values[size_t(i)]);
  }
  EXPECT_EQ(rt::log_data(r), 0);
  free(r);
}

class Misc : public ::testing::Test {
 protected:
  // The start-up's part: the application name and the one community lookup.
  void start_agent_state(const std::string &peer) {
    root_.write("snmp/snmpd.conf", "rocommunity " + COMMUNITY + " 127.0.0.1\n");
    // The environment is set before the two calls below, so that they work from the temporary
    // root's snmpd.conf and not the machine's.
    setenv("SNMPCONFPATH", (root_.root() + "/snmp").c_str(), 1);
    setenv("SNMP_PERSISTENT_DIR", (root_.root() + "/persist").c_str(), 1);
    setenv("SBX_SNMP_PEER", peer.c_str(), 1);
    (void)rt::init_snmp_appname("sbxhostd");
    int writable = 0;
    free(rt::find_community_string(&writable));
  }
  // A master agent serving these groups.
  void start_master(const std::vector<GroupAnswer> &groups) {
    snmpd_ = std::make_unique<sbxtest::SnmpdFixture>(root_.root(), master_conf(groups));
    ASSERT_TRUE(snmpd_->start()) << snmpd_->log();
    start_agent_state(snmpd_->peer());
  }
  // Alarm, object list, module state and SNMP connection belong to the process, not to the
  // fixture. Left in place, a pending alarm could fire in a later test, and an open connection
  // would still lead to this test's snmpd.
  void TearDown() override {
    alarm(0);
    (void)rt::delete_obj(host_objects(), nullptr, 0);
    misc_forget();
    appliance_forget();
    rt::close_snmp_connection();
  }
  std::string status_array() { return item_raw(read_host("misc").get(), "vltHoMibStatusArray"); }

  sbxtest::TempRoot root_;
  std::unique_ptr<sbxtest::SnmpdFixture> snmpd_;
};

TEST_F(Misc, CreationFillsEveryItem) {
  ASSERT_NO_FATAL_FAILURE(start_master({}));
  root_.write("suite/var/spool/veltra/foundation/registry/vlthoguid.dat", "0123456789abcdef");
  time_t before = time(nullptr);
  ASSERT_EQ(do_misc(), 0);
  auto r = read_host("misc");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->item_count.get(), 13);
  EXPECT_EQ(r->value_size.get(), 573);
  EXPECT_EQ(item_i32(r.get(), "vltHoMibRevMajor"), 1);
  EXPECT_EQ(item_i32(r.get(), "vltHoMibRevMinor"), 18);
  EXPECT_EQ(item_i32(r.get(), "vltHoMibCondition"), 2);
  EXPECT_EQ(item_i32(r.get(), "vltHoOsCommonPollFreq"), int32_t(rt::agent().poll_interval));
  EXPECT_EQ(item_i32(r.get(), "vltHoSwVerNextIndex"), 0);
  EXPECT_EQ(item_text(r.get(), "vltHoGenericData"), "generic trap data");
  EXPECT_EQ(item_raw(r.get(), "vltHoClientLastModified"), std::string("\xFF\xFF\0\0\0\0\0", 7));
  EXPECT_EQ(item_raw(r.get(), "vltHoMibStatusArray").size(), 88u);
  EXPECT_EQ(item_i32(r.get(), "vltHoTrapFlags"), 0);
  EXPECT_EQ(item_raw(r.get(), "vltHoGUID"), "0123456789abcdef");
  EXPECT_EQ(item_i32(r.get(), "vltHoCodeServer"), 0);
  EXPECT_EQ(item_i32(r.get(), "vltHoWebMgmtPort"), 2301);

  // Seven bytes: the year in two, high byte first, then month, day, hour, minute and second; the
  // year 2024 would be 7 and 232. Minute and second are only bounded, as the clock may move on
  // between the reading above and the poll, and 60 allows for a leap second.
  std::string date = item_raw(r.get(), "vltHoConfigChangedDate");
  ASSERT_EQ(date.size(), 7u);
  tm t{};
  localtime_r(&before, &t);
  auto b = [&](int i) { return static_cast<unsigned char>(date[size_t(i)]); };
  EXPECT_EQ(b(0) * 256 + b(1), t.tm_year + 1900);
  EXPECT_EQ(b(2), t.tm_mon + 1);
  EXPECT_EQ(b(3), t.tm_mday);
  EXPECT_EQ(b(4), t.tm_hour);
  EXPECT_LE(b(5), 59);
  EXPECT_LE(b(6), 60);
}

TEST_F(Misc, ShortGuidFileGivesZeros) {
  ASSERT_NO_FATAL_FAILURE(start_master({}));
  root_.write("suite/var/spool/veltra/foundation/registry/vlthoguid.dat", "short");
  ASSERT_EQ(do_misc(), 0);
  EXPECT_EQ(item_raw(read_host("misc").get(), "vltHoGUID"), std::string(16, '\0'));
}

TEST_F(Misc, StatusArrayFromTheMasterAgentAndTheRegistryFiles) {
  ASSERT_NO_FATAL_FAILURE(
      start_master({{1, 2, 1, 5}, {2, 3, 2, 0}, {5, 300, 260, 7}, {9, 1, -1, -1}, {18, 4, 3, 2}}));
  ASSERT_NO_FATAL_FAILURE(write_record("threshold/misc", {1, 3, 4}));
  root_.write("suite/etc/vominfo.cfg",
              "ProductName = a\nProductID = 1\nLomxVersion = b\nLomxName = c\nOsVersion = d\n"
              "OsName = e\n");
  ASSERT_EQ(do_appliance(), 0);  // group 21: 1, 0 and condition 1
  ASSERT_EQ(do_misc(), 0);

  // 22 slots of four bytes: slot 0 is the head, and slot g holds the found flag, condition, major
  // and minor revision of group g. Group 5 thus starts at byte 20, and its 300, 260 and 7 are
  // stored as 44, 4 and 7.
  unsigned char expect[88] = {};
  expect[0] = 1;
  expect[1] = 300 & 0xFF;  // the largest condition, its low byte
  expect[2] = 8;
  auto entry = [&](int g, int found, int cond, int major, int minor) {
    expect[4 * g] = static_cast<unsigned char>(found);
    expect[4 * g + 1] = static_cast<unsigned char>(cond);
    expect[4 * g + 2] = static_cast<unsigned char>(major);
    expect[4 * g + 3] = static_cast<unsigned char>(minor);
  };
  entry(1, 1, 2, 1, 5);
  entry(2, 1, 3, 2, 0);
  entry(5, 1, 300, 260, 7);
  // Group 9 answers only its condition: it still counts as found, and its revision bytes stay 0.
  entry(9, 1, 1, 0, 0);
  entry(18, 1, 4, 3, 2);
  // Comes from the record {1, 3, 4}, whose items are read as major, minor and condition.
  entry(10, 1, 4, 1, 3);
  entry(11, 1, 2, 1, 18);
  entry(21, 1, 1, 1, 0);
  EXPECT_EQ(status_array(), std::string(reinterpret_cast<char *>(expect), sizeof expect));
}

TEST_F(Misc, EntriesKeepTheirValuesWhenTheirSourceGoesAway) {
  ASSERT_NO_FATAL_FAILURE(start_master({}));
  ASSERT_NO_FATAL_FAILURE(write_record("threshold/misc", {1, 3, 4}));
  ASSERT_EQ(do_misc(), 0);
  std::string first = status_array();
  EXPECT_EQ(first.substr(40, 4), std::string("\x01\x04\x01\x03", 4));
  // The largest condition: the record's 4 beats the host's own 2.
  EXPECT_EQ(static_cast<unsigned char>(first[1]), 4);

  // With the file gone, group 10 keeps its last known bytes instead of falling back to not found.
  unlink((rt::suite_path(rt::REGISTRY_ROOT) + "/threshold/misc").c_str());
  ASSERT_EQ(do_misc(), 0);
  EXPECT_EQ(status_array().substr(40, 4), first.substr(40, 4));
}

// Major and minor alone are not enough: without a condition the whole entry stays zero, found flag
// included.
TEST_F(Misc, RecordsWithoutTheNeededItemsLeaveTheirEntry) {
  ASSERT_NO_FATAL_FAILURE(start_master({}));
  ASSERT_NO_FATAL_FAILURE(write_record("threshold/misc", {1, 3}));  // no condition item
  ASSERT_EQ(do_misc(), 0);
  EXPECT_EQ(status_array().substr(40, 4), std::string(4, '\0'));
  EXPECT_EQ(static_cast<unsigned char>(status_array()[1]), 2);  // the host's own condition
}

TEST_F(Misc, WithoutAMasterAgentOnlyTheHostsOwnEntryIsFilled) {
  // Points the agent at a port where the test starts no snmpd; do_misc must succeed all the same.
  start_agent_state("127.0.0.1:" + std::to_string(sbxtest::free_port(true)));
  ASSERT_EQ(do_misc(), 0);
  std::string a = status_array();
  unsigned char expect[88] = {1, 2, 8};
  expect[44] = 1;
  expect[45] = 2;
  expect[46] = 1;
  expect[47] = 18;
  EXPECT_EQ(a, std::string(reinterpret_cast<char *>(expect), sizeof expect));
  EXPECT_EQ(item_i32(read_host("misc").get(), "vltHoMibCondition"), 2);
}

TEST_F(Misc, PollFrequencySetsTakeTwoToSixtySeconds) {
  ASSERT_NO_FATAL_FAILURE(start_master({}));
  ASSERT_EQ(do_misc(), 0);
  // Refused are values outside 2 to 60 and, in the last case, three bytes where the item takes a
  // four-byte integer.
  struct {
    std::string value;
    int expect;
  } cases[] = {{int_bytes(1), -1},  {int_bytes(2), 0},  {int_bytes(60), 0},     {int_bytes(61), -1},
               {int_bytes(-5), -1}, {int_bytes(0), -1}, {std::string(3, 2), -1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.value));
    uint32_t before = rt::agent().poll_interval;
    EXPECT_EQ(set_both("host/misc", POLL_FREQ, c.value), c.expect);
    if (c.expect != 0) {
      EXPECT_EQ(rt::agent().poll_interval, before);
      continue;
    }
    int32_t seconds;
    memcpy(&seconds, c.value.data(), 4);
    EXPECT_EQ(rt::agent().poll_interval, uint32_t(seconds));
    EXPECT_EQ(item_i32(read_host("misc").get(), "vltHoOsCommonPollFreq"), seconds);
    unsigned left = alarm(0);  // re-armed with the new interval
    EXPECT_GT(left, 0u);
    EXPECT_LE(left, unsigned(seconds));
  }
  // The check pass alone changes nothing.
  EXPECT_EQ(set_pass("host/misc", rt::OP_GET, POLL_FREQ, int_bytes(7)), 0);
  // 60 is the last value the loop got accepted; the 7 passed the check but was not applied.
  EXPECT_EQ(rt::agent().poll_interval, 60u);
}

TEST_F(Misc, GenericDataSetRaisesTheTestTrapAfterTheFileIsWritten) {
  ASSERT_NO_FATAL_FAILURE(start_master({}));
  ASSERT_EQ(do_misc(), 0);
  // The agent is not registered: the trap goes to the mail command, which copies the object
  // file at that moment.
  std::string copy = root_.root() + "/misc.copy", mail = root_.root() + "/mail.out";
  setenv("SBX_TRAP_MAIL_COMMAND",
         ("cp " + host_file("misc") + " " + copy + "; cat > " + mail).c_str(), 1);
  std::string text(254, 't');
  EXPECT_EQ(set_both("host/misc", GENERIC, text), 0);
  unsetenv("SBX_TRAP_MAIL_COMMAND");
  EXPECT_EQ(item_text(read_host("misc").get(), "vltHoGenericData"), text);
  EXPECT_NE(sbxtest::read_file(mail).find("Trap-ID=11003"), std::string::npos);
  EXPECT_NE(sbxtest::read_file(mail).find("Veltra Generic Test Trap (11003): " + text),
            std::string::npos)
      << sbxtest::read_file(mail);
  // The copy was made as the trap went out, so finding the new text in it proves that the file was
  // written first.
  testing::Record at_trap(rt::read_obj_file(copy.c_str()));
  ASSERT_TRUE(at_trap);
  EXPECT_EQ(item_text(at_trap.get(), "vltHoGenericData"), text);

  EXPECT_EQ(set_pass("host/misc", rt::OP_GET, GENERIC, std::string(255, 'u')), -1);
  EXPECT_EQ(item_text(read_host("misc").get(), "vltHoGenericData"), text);
}

TEST_F(Misc, GuidSetsTakeExactlySixteenBytes) {
  ASSERT_NO_FATAL_FAILURE(start_master({}));
  ASSERT_EQ(do_misc(), 0);
  // The length is explicit since the first byte is NUL and would end a plain string.
  std::string guid("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16);
  EXPECT_EQ(set_pass("host/misc", rt::OP_GET, GUID, guid.substr(0, 15)), -1);
  EXPECT_EQ(set_pass("host/misc", rt::OP_GET, GUID, guid + "x"), -1);
  EXPECT_EQ(set_both("host/misc", GUID, guid), 0);
  EXPECT_EQ(item_raw(read_host("misc").get(), "vltHoGUID"), guid);
  EXPECT_EQ(sbxtest::read_file(root_file_path(GUID_FILE)), guid);

  // A GUID file that cannot be replaced refuses the SET and keeps the old GUID.
  unlink(root_file_path(GUID_FILE).c_str());
  // A directory with something in it can be neither opened for writing nor replaced by renaming a
  // file over it, so saving the GUID must fail.
  sbxtest::mkdirs(root_file_path(GUID_FILE) + "/blocker");
  EXPECT_EQ(set_both("host/misc", GUID, std::string(16, 'g')), -1);
  EXPECT_EQ(item_raw(read_host("misc").get(), "vltHoGUID"), guid);
}

TEST_F(Misc, SoftwareIndexNeedsTheObject) {
  // Before the first do_misc there is no object to hold the index. Afterwards the new index is in
  // the file at once, with no poll in between.
  EXPECT_EQ(misc_set_swver_next_index(4), -1);
  ASSERT_NO_FATAL_FAILURE(start_master({}));
  ASSERT_EQ(do_misc(), 0);
  EXPECT_EQ(misc_set_swver_next_index(4), 0);
  EXPECT_EQ(item_i32(read_host("misc").get(), "vltHoSwVerNextIndex"), 4);
}

TEST_F(Misc, PollRefreshesThePollFrequencyAndFailsWithoutTheObject) {
  ASSERT_NO_FATAL_FAILURE(start_master({}));
  ASSERT_EQ(do_misc(), 0);
  (void)rt::set_poll_freq(9);
  ASSERT_EQ(do_misc(), 0);
  EXPECT_EQ(item_i32(read_host("misc").get(), "vltHoOsCommonPollFreq"), 9);
  (void)rt::delete_obj(host_objects(), nullptr, 0);
  // Once created, a lost object is an error and not a reason to create it anew; misc_forget in
  // TearDown lets the next test start from creation again.
  EXPECT_EQ(do_misc(), -1);
  EXPECT_EQ(send_test_trap("x"), -1);
}

}  // namespace
}  // namespace hostagent
