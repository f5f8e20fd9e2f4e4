/*
 * Checks how a product description becomes an appliance, from single lines up to the registered
 * object. The parser tests feed lines to a local ApplianceInfo. The file tests write a description
 * under a temporary root and then ask is_appliance, get_appliance_value or do_appliance. What was
 * read is kept between calls, so a changed description counts only after appliance_forget.
 */
#include "hostagent/appliance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hostagent/hostobj.h"
#include "runtime/obj.h"
#include "tests/hostagent/capture.h"
#include "tests/hostagent/registry.h"
#include "tests/hostagent/sets.h"
#include "tests/support/fixtures.h"

namespace hostagent {
namespace {

using testing::item_i32;
using testing::item_text;
using testing::read_host;
using testing::set_both;
using testing::stderr_of;

// The values mix single quotes, double quotes and none. Tests append a further line to this text
// to override one value, as a later line for the same key wins.
const std::string COMPLETE =
    "# appliance description\n"
    "ProductName = 'Storage Server'\n"
    "ProductID = 4711\n"
    "LomxVersion = \"2.1\"\n"
    "LomxName = lomx\n"
    "OsVersion = 7.2\n"
    "OsName = Appliance OS\n";

// Quotes go only as a matching pair around the value, so 'half and a lone quote stay as they are.
// The first equals sign ends the key, which leaves "a = b" whole.
TEST(ApplianceParse, LinesGiveTheirValues) {
  struct {
    const char *line;
    std::optional<std::string> ApplianceInfo::*member;
    const char *value;
  } cases[] = {
      {"ProductName = 'Storage Server'\n", &ApplianceInfo::product_name, "Storage Server"},
      {"productname = x", &ApplianceInfo::product_name, "x"},
      {"  \tOSNAME=\"Quoted Name\"  \r\n", &ApplianceInfo::os_name, "Quoted Name"},
      {"OsVersion =   ", &ApplianceInfo::os_version, ""},
      {"OsVersion", &ApplianceInfo::os_version, ""},
      {"LomxName = 'half", &ApplianceInfo::lomx_name, "'half"},
      {"LomxName = \"x'", &ApplianceInfo::lomx_name, "\"x'"},
      {"LomxName = '", &ApplianceInfo::lomx_name, "'"},
      {"LomxName = ''", &ApplianceInfo::lomx_name, ""},
      {"LomxVersion = a = b", &ApplianceInfo::lomx_version, "a = b"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    ApplianceInfo info;
    ASSERT_TRUE(appliance_parse_line(c.line, info));
    // A key without a value must still set the member, to an empty string; an unset member would
    // mean the key was not met.
    ASSERT_TRUE(info.*c.member);
    EXPECT_EQ(*(info.*c.member), c.value);
  }
}

// A number too large for 32 bits is held at INT32_MAX, and text without digits gives 0, which is
// still a ProductID.
TEST(ApplianceParse, ProductIdIsADecimalNumber) {
  struct {
    const char *line;
    int32_t id;
  } cases[] = {
      {"ProductID = 42", 42},   {"PRODUCTID=-7", -7},
      {"ProductID = '12'", 12}, {"ProductID = 99999999999", INT32_MAX},
      {"ProductID = none", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    ApplianceInfo info;
    ASSERT_TRUE(appliance_parse_line(c.line, info));
    EXPECT_EQ(info.product_id, c.id);
  }
}

// An unknown key is logged but still returns true, so one foreign line does not end the reading.
TEST(ApplianceParse, SkippedAndUnknownLines) {
  ApplianceInfo info;
  std::string log = stderr_of([&] {
    for (const char *l : {"# ProductName = no", "", "   ", "=x", "1ProductName = no", "\n"})
      EXPECT_TRUE(appliance_parse_line(l, info));
  });
  EXPECT_EQ(log, "");
  EXPECT_FALSE(info.product_name);

  log = stderr_of([&] { EXPECT_TRUE(appliance_parse_line("Foo = 1\n", info)); });
  EXPECT_NE(log.find("init_appliance: unrecognized token Foo\n"), std::string::npos) << log;
}

TEST(ApplianceParse, AKeyMetAgainReplacesItsValue) {
  ApplianceInfo info;
  ASSERT_TRUE(appliance_parse_line("OsName = first", info));
  ASSERT_TRUE(appliance_parse_line("osname = second", info));
  EXPECT_EQ(*info.os_name, "second");
}

// The registry and the description that was read outlive a single test, so both are cleared after
// each one.
class ApplianceFile : public ::testing::Test {
 protected:
  void TearDown() override {
    (void)rt::delete_obj(host_objects(), nullptr, 0);
    appliance_forget();
  }
  void describe(const std::string &text) { root_.write("suite/etc/vominfo.cfg", text); }
  sbxtest::TempRoot root_;
};

TEST_F(ApplianceFile, CompleteFileMakesAnAppliance) {
  describe(COMPLETE);
  EXPECT_EQ(is_appliance(), 1);
  EXPECT_STREQ(get_appliance_value("ProductName").text, "Storage Server");
  EXPECT_STREQ(get_appliance_value("osname").text, "Appliance OS");
  EXPECT_STREQ(get_appliance_value("LomxVersion").text, "2.1");
  // The number comes back through a pointer and the texts through another member; the one that
  // does not apply is null, and an unknown key leaves both null.
  ASSERT_NE(get_appliance_value("ProductID").number, nullptr);
  EXPECT_EQ(*get_appliance_value("productid").number, 4711);
  EXPECT_EQ(get_appliance_value("ProductID").text, nullptr);
  ApplianceValue none = get_appliance_value("Other");
  EXPECT_EQ(none.text, nullptr);
  EXPECT_EQ(none.number, nullptr);
}

// A ProductID of -888 counts as none, even when the other five values are there.
TEST_F(ApplianceFile, IncompleteOrMissingFileMakesAnOrdinaryServer) {
  struct {
    const char *why;
    std::string text;
  } cases[] = {
      {"no ProductID",
       "ProductName = a\nLomxVersion = b\nLomxName = c\nOsVersion = d\nOsName = e\n"},
      {"ProductID -888", COMPLETE + "ProductID = -888\n"},
      {"no OsName",
       "ProductName = a\nProductID = 1\nLomxVersion = b\nLomxName = c\nOsVersion = d\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.why);
    describe(c.text);
    // Without this the second case would be answered from the first one's result.
    appliance_forget();
    EXPECT_EQ(is_appliance(), 0);
    EXPECT_EQ(get_appliance_value("ProductName").text, nullptr);
  }
  unlink((root_.suite() + "/etc/vominfo.cfg").c_str());
  appliance_forget();
  EXPECT_EQ(is_appliance(), 0);
}

TEST_F(ApplianceFile, FileIsReadOnceAndInWholeLines) {
  // A value far longer than any read piece stays whole.
  std::string name(500, 'N');
  describe(COMPLETE + "ProductName = " + name + "\n");
  EXPECT_EQ(is_appliance(), 1);
  EXPECT_EQ(get_appliance_value("ProductName").text, name);
  describe("");  // later changes are not seen during the run
  EXPECT_EQ(is_appliance(), 1);
}

TEST_F(ApplianceFile, ObjectCarriesTheProductAndItsDescriptionCanBeSet) {
  describe(COMPLETE + "ProductName = " + std::string(90, 'P') + "\n");
  ASSERT_EQ(do_appliance(), 0);
  auto r = read_host("appliance");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->item_count.get(), 6);
  // Five 32-bit integers take 20 bytes, and 80 characters with their NUL take 81, together 101.
  // The 90-character name is therefore cut to 80.
  EXPECT_EQ(r->value_size.get(), 101);
  EXPECT_EQ(item_i32(r.get(), "vltApMibRevMajor"), 1);
  EXPECT_EQ(item_i32(r.get(), "vltApMibRevMinor"), 0);
  EXPECT_EQ(item_i32(r.get(), "vltApMibCondition"), 1);
  EXPECT_EQ(item_i32(r.get(), "vltApOsCommonPollFreq"), 0);
  EXPECT_EQ(item_i32(r.get(), "vltApApplianceId"), 4711);
  EXPECT_EQ(item_text(r.get(), "vltApApplianceDescription"), std::string(80, 'P'));

  EXPECT_EQ(set_both("host/appliance", 5, "short"), 0);
  EXPECT_EQ(item_text(read_host("appliance").get(), "vltApApplianceDescription"), "short");
  // Item 3 is the poll frequency, which refuses a set and keeps its 0.
  EXPECT_EQ(set_both("host/appliance", 3, testing::int_bytes(10)), -1);
  EXPECT_EQ(item_i32(read_host("appliance").get(), "vltApOsCommonPollFreq"), 0);
}

TEST_F(ApplianceFile, OrdinaryServerHasNoObject) {
  EXPECT_EQ(do_appliance(), 0);
  EXPECT_FALSE(read_host("appliance"));
  EXPECT_EQ(*host_objects(), nullptr);
}

// The first call creates the object; a later one looks it up and fails instead of creating it
// anew.
TEST_F(ApplianceFile, LostObjectFailsTheLaterCall) {
  describe(COMPLETE);
  ASSERT_EQ(do_appliance(), 0);
  (void)rt::delete_obj(host_objects(), nullptr, 0);
  std::string log = stderr_of([] { EXPECT_EQ(do_appliance(), -1); });
  EXPECT_NE(log.find("do_appliance: find_obj returns NULL, return NOT_OK\n"), std::string::npos);
}

}  // namespace
}  // namespace hostagent
