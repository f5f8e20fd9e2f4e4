/*
 * Checks processor load from the tick counters up to the registered objects. The first part tests
 * the steps alone: the busy share of two snapshots, the four averaging rings, and the reading of
 * /proc/stat. The second part drives do_cpu over a written /proc/stat and a clock set by hand.
 * Each poll's share goes into ring 1, whose mean feeds the three longer rings each time slot 0 is
 * written.
 */
#include "hostagent/cpu.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "hostagent/hostobj.h"
#include "hostagent/hostsys.h"
#include "tests/hostagent/registry.h"
#include "tests/support/fixtures.h"

namespace hostagent {
namespace {

// Takes idle first, while a /proc/stat line has user, nice, system and idle in that order.
CpuCounters ctr(uint32_t idle, uint32_t user, uint32_t system) { return {idle, user, system, 0}; }

// Differences are taken modulo 2^32. Where idle wraps it gains 6 + 4 = 10 ticks, and user and
// system gain 10 each, so 20 of 30 ticks are busy: 66.7, shown as 67.
TEST(CpuBusy, PercentOfTicksThatWereNotIdle) {
  struct Case {
    CpuCounters prev, cur;
    int busy;
  } cases[] = {
      {ctr(100, 50, 50), ctr(100, 50, 50), 0},         // no tick passed
      {ctr(0, 0, 0), ctr(300, 100, 0), 25},            // since boot
      {ctr(0, 0, 0), ctr(2, 1, 0), 33},                // 33.3 rounds down
      {ctr(0, 0, 0), ctr(1, 1, 1), 67},                // 66.7 rounds up
      {ctr(0, 0, 0), ctr(199, 1, 0), 1},               // 0.5 rounds up
      {ctr(0, 0, 0), ctr(0, 70, 30), 100},             // never idle
      {ctr(4294967290u, 10, 10), ctr(4, 20, 20), 67},  // idle wrapped past 2^32: +10 idle
      {ctr(10, 4294967295u, 0), ctr(20, 9, 0), 50},    // user wrapped: +10 user
  };
  for (const auto &c : cases) {
    EXPECT_EQ(cpu_busy_percent(c.cur, c.prev), c.busy)
        << "idle " << c.prev.idle << "->" << c.cur.idle << " user " << c.prev.user << "->"
        << c.cur.user;
  }
}

// Ring 1 covers a minute: 60 divided by the interval, rounded down, but at least one slot. An
// interval of 7 gives 8 slots, and 31 gives 1.
TEST(CpuRings, InitSizesRingOneByPollInterval) {
  struct Case {
    unsigned interval;
    int ring1;
  } cases[] = {{1, 60}, {5, 12}, {7, 8}, {30, 2}, {31, 1}, {60, 1}};
  for (const auto &c : cases) {
    CpuValues v;
    cpu_values_init(v, 3, c.interval);
    EXPECT_EQ(v.ring[0].size.get(), c.ring1) << c.interval;
    EXPECT_EQ(v.ring[1].size.get(), 5);
    EXPECT_EQ(v.ring[2].size.get(), 30);
    EXPECT_EQ(v.ring[3].size.get(), 60);
    // The storage offsets do not depend on the interval. They fit 4-byte samples with 60 slots set
    // aside for ring 1: 356 + 4 * (60 + 5 + 30) = 736, and the last 60 slots end at 976, the
    // object's value size.
    EXPECT_EQ(v.ring[0].storage.get(), 356u);
    EXPECT_EQ(v.ring[3].storage.get(), 736u);
    EXPECT_EQ(v.unit_index.get(), 3);
    EXPECT_EQ(v.util_min.get(), -1);
    EXPECT_EQ(v.util_hour.get(), -1);
    EXPECT_EQ(v.hw_location[0], '\0');
  }
}

TEST(CpuRings, MeanCoversFilledSlotsThenTheWholeRing) {
  CpuValues v;
  cpu_values_init(v, 0, 20);  // ring 1 holds 3
  rt::le_i32 out;
  struct Step {
    // The fourth sample overwrites the first: (11 + 0 + 30) / 3 = 13.7, shown as 14. Dividing by
    // the full size from the start would give 3 instead of 10 after the first sample.
    int sample, mean;
  } steps[] = {{10, 10}, {11, 11}, {0, 7}, {30, 14}, {30, 20}, {31, 30}};
  for (const auto &s : steps) {
    ASSERT_EQ(cpu_average_push(1, s.sample, &out, v), 0);
    EXPECT_EQ(out.get(), s.mean) << "after sample " << s.sample;
  }
  // The push count runs on past the ring size, while the next slot wraps back to 0 after every
  // third push.
  EXPECT_EQ(v.ring[0].pushes.get(), 6);
  EXPECT_EQ(v.ring[0].next.get(), 0);
}

// Ring numbers start at 1 but the array at 0, so ring 4 is ring[3]. Each case spoils one field of
// a fresh copy, so a refusal can have just that one cause.
TEST(CpuRings, RejectsBadRingNumbersAndDescriptors) {
  CpuValues v;
  cpu_values_init(v, 0, 30);
  rt::le_i32 out;
  // A refused push must leave the output alone; -7 is no possible mean, so a write would show.
  out.set(-7);
  EXPECT_EQ(cpu_average_push(0, 5, &out, v), -1);
  EXPECT_EQ(cpu_average_push(5, 5, &out, v), -1);
  CpuValues bad = v;
  bad.ring[3].storage.set(900);  // 60 samples from 900 run past the value area
  EXPECT_EQ(cpu_average_push(4, 5, &out, bad), -1);
  bad = v;
  bad.ring[1].next.set(5);
  EXPECT_EQ(cpu_average_push(2, 5, &out, bad), -1);
  bad = v;
  bad.ring[0].size.set(0);
  EXPECT_EQ(cpu_average_push(1, 5, &out, bad), -1);
  EXPECT_EQ(out.get(), -7);
}

TEST(CpuRings, LongFiguresStayUnsetUntilTheirWindowHasPassed) {
  // 30-second polls: ring 1 turns every other poll, so the long rings are fed at 0, 60, 120 ...
  CpuValues v;
  cpu_values_init(v, 0, 30);
  long t = 0;
  // The time is kept outside the lambda, so each call goes on where the last one stopped.
  // poll_until(299) ends with the poll at 270 and leaves 300 to the next call.
  auto poll_until = [&](long end) {
    for (; t <= end; t += 30) cpu_values_refresh(v, 40, t);
  };
  poll_until(0);
  EXPECT_EQ(v.util_min.get(), 40);
  EXPECT_EQ(v.util_five_min.get(), -1);
  poll_until(299);
  EXPECT_EQ(v.util_five_min.get(), -1);
  poll_until(300);  // fed at 300 s: shown
  EXPECT_EQ(v.util_five_min.get(), 40);
  EXPECT_EQ(v.util_thirty_min.get(), -1);
  poll_until(1799);
  EXPECT_EQ(v.util_thirty_min.get(), -1);
  poll_until(3599);
  EXPECT_EQ(v.util_thirty_min.get(), 40);
  EXPECT_EQ(v.util_hour.get(), -1);
  poll_until(3600);
  EXPECT_EQ(v.util_hour.get(), 40);
}

// Each long figure appears at exactly 300, 1800 or 3600 seconds and is still -1 a second earlier.
// The elapsed time decides, not the fill of the ring: a single sample is enough here.
TEST(CpuRings, WindowEdgesAreMoreThanTheirSeconds) {
  struct Case {
    long elapsed;
    bool five, thirty, hour;
  } cases[] = {{299, false, false, false}, {300, true, false, false}, {1799, true, false, false},
               {1800, true, true, false},  {3599, true, true, false}, {3600, true, true, true}};
  for (const auto &c : cases) {
    CpuValues v;
    cpu_values_init(v, 0, 60);  // one slot: every refresh feeds the long rings
    cpu_values_refresh(v, 10, c.elapsed);
    EXPECT_EQ(v.util_five_min.get() != -1, c.five) << c.elapsed;
    EXPECT_EQ(v.util_thirty_min.get() != -1, c.thirty) << c.elapsed;
    EXPECT_EQ(v.util_hour.get() != -1, c.hour) << c.elapsed;
  }
}

TEST(CpuRings, OneSlotRingFeedsTheLongRingsAtEveryPoll) {
  CpuValues v;
  cpu_values_init(v, 0, 45);
  std::vector<int> samples = {10, 20, 30, 40, 50, 60};
  long t = 4000;  // all windows have passed
  for (int s : samples) cpu_values_refresh(v, s, t += 45);
  EXPECT_EQ(v.util_min.get(), 60);
  EXPECT_EQ(v.util_five_min.get(), 40);    // last five minute figures: 20..60
  EXPECT_EQ(v.util_thirty_min.get(), 35);  // all six
  EXPECT_EQ(v.util_hour.get(), 35);
  EXPECT_EQ(v.ring[1].pushes.get(), 6);
}

TEST(CpuRings, OneSecondPollsFeedTheLongRingsOncePerSixty) {
  CpuValues v;
  cpu_values_init(v, 0, 1);
  for (int i = 0; i < 60; ++i) cpu_values_refresh(v, 90, 5000 + i);
  EXPECT_EQ(v.ring[1].pushes.get(), 1);  // fed by the first push
  // The long rings receive the rounded mean of ring 1, here 89, and not the raw sample of 0, which
  // would pull the five minute figure down to 45.
  cpu_values_refresh(v, 0, 5060);        // wrote slot 0 again
  EXPECT_EQ(v.ring[1].pushes.get(), 2);
  EXPECT_EQ(v.util_min.get(), 89);       // (59 * 90 + 0) / 60 = 88.5
  EXPECT_EQ(v.util_five_min.get(), 90);  // (90 + 89) / 2 = 89.5
}

// Fields after idle are ignored, but a line that ends before idle is refused whole.
TEST(CpuStat, LineParsing) {
  struct Case {
    const char *line;
    bool ok;
    uint32_t user, system, idle;
  } cases[] = {
      {"cpu0 1 2 3 4 5 6\n", true, 1, 3, 4}, {"CPU12 10 20 30 40", true, 10, 30, 40},
      {"cpu  7 8 9 10\n", true, 7, 9, 10},   {"cpu0 1 2 3\n", false, 0, 0, 0},  // idle missing
      {"cpu0 x 2 3 4\n", false, 0, 0, 0},    {"cpu", false, 0, 0, 0},
      {"intr 1 2 3 4", false, 0, 0, 0},
  };
  for (const auto &c : cases) {
    // The sevens show whether a refused line has changed the counters.
    CpuCounters got{7, 7, 7, 7};
    EXPECT_EQ(cpu_parse_counters(c.line, got), c.ok) << c.line;
    if (!c.ok) {
      EXPECT_EQ(got.user, 7u) << c.line;
      continue;
    }
    EXPECT_EQ(got.user, c.user) << c.line;
    EXPECT_EQ(got.system, c.system) << c.line;
    EXPECT_EQ(got.idle, c.idle) << c.line;
    EXPECT_EQ(got.nice, 0u) << c.line;
  }
}

// The total line is left out once there are several processor lines, so slot 0 holds the 100 of
// cpu0 and not the 400 of the total.
TEST(CpuStat, CountsProcessorLinesAndSkipsTheTotal) {
  sbxtest::TempRoot root;
  root.write("host/proc/stat",
             "cpu  400 7 300 9000 1 2 3\n"
             "cpu0 100 1 50 2000 0 0 0\n"
             "CPU1 101 2 51 2001\n"
             "cpu2 102 3 52 2002 9 9\n"
             "cpu3 103 4 53 2003\n"
             "intr 1 2 3\n"
             "ctxt 99\n");
  ASSERT_EQ(read_proc_stat(), 0);
  ASSERT_EQ(cpu_count(), 4);
  const CpuCounters *c = cpu_current();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(c[i].user, 100u + i);
    EXPECT_EQ(c[i].system, 50u + i);
    EXPECT_EQ(c[i].idle, 2000u + i);
    EXPECT_EQ(c[i].nice, 0u);  // nice is dropped
  }
}

TEST(CpuStat, OneProcessorTakesTheTotalLine) {
  sbxtest::TempRoot root;
  root.write("host/proc/stat", "cpu  400 7 300 9000\nintr 5\n");
  ASSERT_EQ(read_proc_stat(), 0);
  ASSERT_EQ(cpu_count(), 1);
  EXPECT_EQ(cpu_current()[0].user, 400u);
  EXPECT_EQ(cpu_current()[0].idle, 9000u);
}

// A missing report is no error, and its count of 0 is not final: the next read counts the
// processors.
TEST(CpuStat, MissingReportIsCountedLater) {
  sbxtest::TempRoot root;
  ASSERT_EQ(read_proc_stat(), 0);
  EXPECT_EQ(cpu_count(), 0);
  root.write("host/proc/stat", "cpu 1 2 3 4\ncpu0 1 2 3 4\ncpu1 5 6 7 8\n");
  ASSERT_EQ(read_proc_stat(), 0);
  EXPECT_EQ(cpu_count(), 2);
  EXPECT_EQ(cpu_current()[1].idle, 8u);
}

// 4294967306 is 2^32 + 10, so 10 remains. The busy share still comes out right, as it too works
// modulo 2^32.
TEST(CpuStat, CountersAboveThirtyTwoBitsAreKeptModulo) {
  sbxtest::TempRoot root;
  root.write("host/proc/stat", "cpu 4294967306 0 5 4294967297\n");
  ASSERT_EQ(read_proc_stat(), 0);
  EXPECT_EQ(cpu_current()[0].user, 10u);
  EXPECT_EQ(cpu_current()[0].idle, 1u);
}

}  // namespace
}  // namespace hostagent

namespace hostagent {
namespace {

using testing::item_i32;
using testing::item_text;
using testing::read_host;

// Time moves only when a test adds to it, which makes the window edges exact.
time_t g_clock = 0;
time_t fake_clock() { return g_clock; }

// do_cpu against a fixture /proc/stat and a fake clock, at the default 30-second poll.
class CpuObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    hostsys().now = fake_clock;
    g_clock = 50000;
  }
  void TearDown() override {
    (void)rt::delete_obj(host_objects(), nullptr, 0);
    cpu_forget();
    hostsys_reset();
  }

  // Writes /proc/stat with one line per processor: {user, system, idle}.
  void stat(const std::vector<std::array<uint64_t, 3>> &cpus) {
    std::string text = "cpu  1 2 3 4 5\n";
    // The nice value of 77 must not count: {100, 100, 800} is 200 of 1000 ticks, or 20 %, where
    // adding it would give 26 %.
    for (size_t i = 0; i < cpus.size(); ++i)
      text += "cpu" + std::to_string(i) + " " + std::to_string(cpus[i][0]) + " 77 " +
              std::to_string(cpus[i][1]) + " " + std::to_string(cpus[i][2]) + " 0 0 0\n";
    text += "intr 12345\n";
    root_.write("host/proc/stat", text);
  }

  // A missing object gives INT32_MIN, which cannot be mistaken for the -1 of a figure not yet
  // shown.
  int32_t figure(int cpu, const char *item) {
    auto r = read_host("cpu." + std::to_string(cpu));
    return r ? item_i32(r.get(), item) : INT32_MIN;
  }

  sbxtest::TempRoot root_;
};

// The first poll has no earlier snapshot and measures from zero, so the share covers the time
// since boot.
TEST_F(CpuObjects, OneObjectPerProcessorWithTheBusyShareSinceBoot) {
  stat({{100, 100, 800}, {0, 0, 1000}, {300, 200, 500}, {10, 0, 990}});
  ASSERT_EQ(do_cpu(true), 0);
  EXPECT_EQ(cpu_count(), 4);
  EXPECT_FALSE(read_host("cpu.4"));
  struct Want {
    int busy;
  } want[] = {{20}, {0}, {50}, {1}};
  for (int i = 0; i < 4; ++i) {
    auto r = read_host("cpu." + std::to_string(i));
    ASSERT_TRUE(r) << i;
    EXPECT_EQ(r->index_count.get(), 1);
    EXPECT_EQ(r->index[0].get(), i);
    EXPECT_EQ(r->value_size.get(), 976);
    EXPECT_EQ(r->item_count.get(), 6);
    EXPECT_EQ(item_i32(r.get(), "vltHoCpuUtilUnitIndex"), i);
    EXPECT_EQ(item_i32(r.get(), "vltHoCpuUtilMin"), want[i].busy) << i;
    EXPECT_EQ(item_i32(r.get(), "vltHoCpuUtilFiveMin"), -1);
    EXPECT_EQ(item_i32(r.get(), "vltHoCpuUtilThirtyMin"), -1);
    EXPECT_EQ(item_i32(r.get(), "vltHoCpuUtilHour"), -1);
    EXPECT_EQ(item_text(r.get(), "vltHoCpuUtilHwLocation"), "");
  }
}

TEST_F(CpuObjects, LaterPollsAverageThePollSamples) {
  stat({{100, 100, 800}});  // one processor line besides the total: count 1, total line taken
  ASSERT_EQ(do_cpu(true), 0);
  EXPECT_EQ(cpu_count(), 1);
  EXPECT_EQ(figure(0, "vltHoCpuUtilMin"), 50);  // the total line "cpu  1 2 3 4": 1 + 3 of 8

  stat({{100, 100, 800}});
  g_clock += 30;
  ASSERT_EQ(do_cpu(false), 0);  // same counters: a sample of 0
  // Ring 1 has two slots at this interval, so the mean is (50 + 0) / 2.
  EXPECT_EQ(figure(0, "vltHoCpuUtilMin"), 25);
}

TEST_F(CpuObjects, LongFiguresAppearAfterTheirWindows) {
  stat({{0, 0, 0}, {0, 0, 0}});
  ASSERT_EQ(do_cpu(true), 0);
  uint64_t busy = 0, idle = 0;
  auto poll = [&](long seconds) {
    for (long t = 0; t < seconds; t += 30) {
      busy += 60;  // 60 % busy on cpu0, idle cpu1
      idle += 40;
      stat({{busy, 0, idle}, {0, 0, busy + idle}});
      g_clock += 30;
      ASSERT_EQ(do_cpu(false), 0);
    }
  };
  poll(270);
  EXPECT_EQ(figure(0, "vltHoCpuUtilMin"), 60);
  EXPECT_EQ(figure(0, "vltHoCpuUtilFiveMin"), -1);
  // Ring 2 has been fed six times by now, at 0, 60 and so on up to 300 seconds. It has five slots,
  // so the 0 from creation has dropped out and the mean is a clean 60.
  poll(30);  // 300 s after creation, at a turn of ring 1
  EXPECT_EQ(figure(0, "vltHoCpuUtilFiveMin"), 60);
  EXPECT_EQ(figure(1, "vltHoCpuUtilFiveMin"), 0);
  EXPECT_EQ(figure(0, "vltHoCpuUtilThirtyMin"), -1);
  poll(1500);
  // 31 minute values by now: the first (0 %, from counters that had not moved) has left ring 3.
  EXPECT_EQ(figure(0, "vltHoCpuUtilThirtyMin"), 60);
  EXPECT_EQ(figure(0, "vltHoCpuUtilHour"), -1);
  poll(1800);
  EXPECT_EQ(figure(0, "vltHoCpuUtilHour"), 60);
  EXPECT_EQ(figure(1, "vltHoCpuUtilHour"), 0);
}

// The first poll gives 50 %, as both counters are equal. The second finds 10 busy ticks out of 30,
// which is 33 %.
TEST_F(CpuObjects, CounterWrapBetweenPolls) {
  root_.write("host/proc/stat", "cpu 4294967290 0 0 4294967290\n");
  ASSERT_EQ(do_cpu(true), 0);
  root_.write("host/proc/stat", "cpu 4294967300 0 0 4294967310\n");  // +10 busy, +20 idle
  g_clock += 30;
  ASSERT_EQ(do_cpu(false), 0);
  EXPECT_EQ(figure(0, "vltHoCpuUtilMin"), 42);  // (50 + 33) / 2 rounded up
}

TEST_F(CpuObjects, CreatesOnTheFirstCallWithoutTheFlag) {
  stat({{1, 1, 2}, {1, 1, 2}});
  ASSERT_EQ(do_cpu(false), 0);
  EXPECT_TRUE(read_host("cpu.1"));
}

// Later polls expect the objects to exist and report a failure instead of creating them again.
TEST_F(CpuObjects, MissingObjectFailsThePoll) {
  stat({{1, 1, 2}, {1, 1, 2}});
  ASSERT_EQ(do_cpu(true), 0);
  ASSERT_EQ(rt::delete_obj(host_objects(), nullptr, 0), 0);
  EXPECT_EQ(do_cpu(false), -1);
}

}  // namespace
}  // namespace hostagent
