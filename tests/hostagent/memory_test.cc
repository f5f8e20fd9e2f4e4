/*
 * Checks how /proc/meminfo text turns into four megabyte figures and how a poll publishes them.
 * The parse tests hand single lines to memory_parse_line and look at the values it leaves behind.
 * The object tests put a report below a temporary root, call do_memory and read the written
 * registry file back. The object list and the module's state outlive a single test, so the fixture
 * clears both after each one.
 */
#include "hostagent/memory.h"

#include <gtest/gtest.h>

#include <string>

#include "hostagent/hostobj.h"
#include "tests/hostagent/capture.h"
#include "tests/hostagent/registry.h"
#include "tests/support/fixtures.h"

namespace hostagent {
namespace {

using testing::count_of;
using testing::stderr_of;

// -1 marks a figure that no line has touched; 0 would not do, since a real amount below 1 MB gives
// 0 too.
MemoryValues unset() {
  MemoryValues v;
  v.phys_size.set(-1);
  v.phys_free.set(-1);
  v.paging_size.set(-1);
  v.paging_free.set(-1);
  return v;
}

// Each case checks all four figures, so a line that lands in the wrong one shows up. Division by
// 1024 drops the remainder: 900 kB gives 0 and 4095 kB gives 3.
TEST(MemoryParse, KilobytesBecomeTruncatedMegabytes) {
  struct Case {
    const char *line;
    int size, free_, swap, swap_free;
  } cases[] = {
      {"MemTotal:          900 kB\n", 0, -1, -1, -1},
      {"MemTotal:       4095 kB\n", 3, -1, -1, -1},  // 3 * 1024 + 1023
      {"memfree:   2048 kB\n", -1, 2, -1, -1},       // prefix in any case
      {"SwapTotal:     1048576 kB\n", -1, -1, 1024, -1},
      {"SwapFree:      1047552 kB\n", -1, -1, -1, 1023},
      {"MemAvailable:  99999999 kB\n", -1, -1, -1, -1},  // no counterpart
      {"SwapCached:         0 kB\n", -1, -1, -1, -1},
      {"SwapFree", -1, -1, -1, -1},     // shorter than the number column
      {"MemTotal:\n", -1, -1, -1, -1},  // no number
  };
  for (const auto &c : cases) {
    MemoryValues v = unset();
    memory_parse_line(c.line, v);
    EXPECT_EQ(v.phys_size.get(), c.size) << c.line;
    EXPECT_EQ(v.phys_free.get(), c.free_) << c.line;
    EXPECT_EQ(v.paging_size.get(), c.swap) << c.line;
    EXPECT_EQ(v.paging_free.get(), c.swap_free) << c.line;
  }
}

TEST(MemoryParse, FiguresBeyondTheItemRangeKeepTheOldValue) {
  MemoryValues v = unset();
  memory_parse_line("MemTotal: 2199023254528 kB\n", v);  // 2^31 - 1 MB: the largest that fits
  EXPECT_EQ(v.phys_size.get(), INT32_MAX);
  memory_parse_line("MemTotal: 2199023255552 kB\n", v);  // 2^31 MB
  EXPECT_EQ(v.phys_size.get(), INT32_MAX);
  // Digits too many for 64 bits must not wrap into a small, believable figure.
  memory_parse_line("MemTotal: 99999999999999999999999 kB\n", v);  // past 64 bits
  EXPECT_EQ(v.phys_size.get(), INT32_MAX);
  // 5 GB in kilobytes passes 2^32 but is a plain 5120 MB on a 64-bit host.
  memory_parse_line("SwapTotal: 5242880 kB\n", v);
  EXPECT_EQ(v.paging_size.get(), 5120);
}

// 9999999999999 kB is 9765624999 MB, beyond INT32_MAX. Seven such MemFree lines log six times and
// SwapFree still logs afterwards, so the limit is counted per field. The counts last between
// calls, hence memory_forget first.
TEST(MemoryParse, EachFieldLogsItsOverflowSixTimes) {
  memory_forget();
  MemoryValues v = unset();
  std::string log = stderr_of([&] {
    for (int i = 0; i < 7; ++i) memory_parse_line("MemFree: 9999999999999 kB\n", v);
    memory_parse_line("SwapFree: 9999999999999 kB\n", v);
  });
  EXPECT_EQ(count_of(log, "do_memory: MemFree too large for unsigned long\n"), 6u);
  EXPECT_EQ(count_of(log, "do_memory: SwapFree too large for unsigned long\n"), 1u);
  EXPECT_EQ(v.phys_free.get(), -1);
}

}  // namespace
}  // namespace hostagent

namespace hostagent {
namespace {

using testing::item_i32;
using testing::read_host;

class MemoryObject : public ::testing::Test {
 protected:
  // Both steps are needed: with the object deleted but the module still remembering it, the next
  // test's do_memory would return -1, as in LostObjectFailsThePoll.
  void TearDown() override {
    (void)rt::delete_obj(host_objects(), nullptr, 0);
    memory_forget();
  }
  sbxtest::TempRoot root_;
};

TEST_F(MemoryObject, MirrorsTheReportInMegabytes) {
  root_.write("host/proc/meminfo",
              "MemTotal:       24680656 kB\n"
              "MemFree:        24280300 kB\n"
              "MemAvailable:   24301720 kB\n"
              "SwapTotal:       2097148 kB\n"
              "SwapFree:        1048576 kB\n");
  ASSERT_EQ(do_memory(), 0);
  auto r = read_host("memory");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->index_count.get(), 0);
  EXPECT_EQ(r->item_count.get(), 4);
  EXPECT_EQ(r->value_size.get(), 16);
  EXPECT_EQ(item_i32(r.get(), "vltHoPhysicalMemorySize"), 24102);
  EXPECT_EQ(item_i32(r.get(), "vltHoPhysicalMemoryFree"), 23711);
  EXPECT_EQ(item_i32(r.get(), "vltHoPagingMemorySize"), 2047);
  EXPECT_EQ(item_i32(r.get(), "vltHoPagingMemoryFree"), 1024);

  // The second report has only MemFree, so the total must keep its 24102 from the first poll.
  root_.write("host/proc/meminfo", "MemFree: 1024 kB\n");
  ASSERT_EQ(do_memory(), 0);  // found again in the list, not created twice
  r = read_host("memory");
  EXPECT_EQ(item_i32(r.get(), "vltHoPhysicalMemoryFree"), 1);
  EXPECT_EQ(item_i32(r.get(), "vltHoPhysicalMemorySize"), 24102);
}

TEST_F(MemoryObject, MissingFieldsStayUnsetAndAMissingReportWritesNothing) {
  // An absent report is no error: the poll returns 0 and simply leaves no file.
  ASSERT_EQ(do_memory(), 0);
  EXPECT_FALSE(read_host("memory"));  // no report yet: no file
  root_.write("host/proc/meminfo", "MemTotal: 2048 kB\n");
  ASSERT_EQ(do_memory(), 0);
  auto r = read_host("memory");
  ASSERT_TRUE(r);
  EXPECT_EQ(item_i32(r.get(), "vltHoPhysicalMemorySize"), 2);
  EXPECT_EQ(item_i32(r.get(), "vltHoPhysicalMemoryFree"), -1);
  EXPECT_EQ(item_i32(r.get(), "vltHoPagingMemoryFree"), -1);
}

TEST_F(MemoryObject, LostObjectFailsThePoll) {
  root_.write("host/proc/meminfo", "MemTotal: 2048 kB\n");
  ASSERT_EQ(do_memory(), 0);
  ASSERT_EQ(rt::delete_obj(host_objects(), nullptr, 0), 0);
  EXPECT_EQ(do_memory(), -1);
}

}  // namespace
}  // namespace hostagent
