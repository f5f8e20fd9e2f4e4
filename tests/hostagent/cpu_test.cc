#include "hostagent/cpu.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/fixtures.h"

namespace hostagent {
namespace {

CpuCounters ctr(uint32_t idle, uint32_t user, uint32_t system) { return {idle, user, system, 0}; }

TEST(CpuBusy, PercentOfTicksThatWereNotIdle) {
  struct Case {
    CpuCounters prev, cur;
    int busy;
  } cases[] = {
      {ctr(100, 50, 50), ctr(100, 50, 50), 0},          // no tick passed
      {ctr(0, 0, 0), ctr(300, 100, 0), 25},             // since boot
      {ctr(0, 0, 0), ctr(2, 1, 0), 33},                 // 33.3 rounds down
      {ctr(0, 0, 0), ctr(1, 1, 1), 67},                 // 66.7 rounds up
      {ctr(0, 0, 0), ctr(199, 1, 0), 1},                // 0.5 rounds up
      {ctr(0, 0, 0), ctr(0, 70, 30), 100},              // never idle
      {ctr(4294967290u, 10, 10), ctr(4, 20, 20), 67},   // idle wrapped past 2^32: +10 idle
      {ctr(10, 4294967295u, 0), ctr(20, 9, 0), 50},     // user wrapped: +10 user
  };
  for (const auto &c : cases) {
    EXPECT_EQ(cpu_busy_percent(c.cur, c.prev), c.busy)
        << "idle " << c.prev.idle << "->" << c.cur.idle << " user " << c.prev.user << "->"
        << c.cur.user;
  }
}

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
    int sample, mean;
  } steps[] = {{10, 10}, {11, 11}, {0, 7}, {30, 14}, {30, 20}, {31, 30}};
  for (const auto &s : steps) {
    ASSERT_EQ(cpu_average_push(1, s.sample, &out, v), 0);
    EXPECT_EQ(out.get(), s.mean) << "after sample " << s.sample;
  }
  EXPECT_EQ(v.ring[0].pushes.get(), 6);
  EXPECT_EQ(v.ring[0].next.get(), 0);
}

TEST(CpuRings, RejectsBadRingNumbersAndDescriptors) {
  CpuValues v;
  cpu_values_init(v, 0, 30);
  rt::le_i32 out;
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

TEST(CpuRings, WindowEdgesAreMoreThanTheirSeconds) {
  struct Case {
    long elapsed;
    bool five, thirty, hour;
  } cases[] = {{299, false, false, false},
               {300, true, false, false},
               {1799, true, false, false},
               {1800, true, true, false},
               {3599, true, true, false},
               {3600, true, true, true}};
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
  EXPECT_EQ(v.util_five_min.get(), 40);     // last five minute figures: 20..60
  EXPECT_EQ(v.util_thirty_min.get(), 35);   // all six
  EXPECT_EQ(v.util_hour.get(), 35);
  EXPECT_EQ(v.ring[1].pushes.get(), 6);
}

TEST(CpuRings, OneSecondPollsFeedTheLongRingsOncePerSixty) {
  CpuValues v;
  cpu_values_init(v, 0, 1);
  for (int i = 0; i < 60; ++i) cpu_values_refresh(v, 90, 5000 + i);
  EXPECT_EQ(v.ring[1].pushes.get(), 1);  // fed by the first push
  cpu_values_refresh(v, 0, 5060);        // wrote slot 0 again
  EXPECT_EQ(v.ring[1].pushes.get(), 2);
  EXPECT_EQ(v.util_min.get(), 89);  // (59 * 90 + 0) / 60 = 88.5
  EXPECT_EQ(v.util_five_min.get(), 90);  // (90 + 89) / 2 = 89.5
}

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

TEST(CpuStat, MissingReportIsCountedLater) {
  sbxtest::TempRoot root;
  ASSERT_EQ(read_proc_stat(), 0);
  EXPECT_EQ(cpu_count(), 0);
  root.write("host/proc/stat", "cpu 1 2 3 4\ncpu0 1 2 3 4\ncpu1 5 6 7 8\n");
  ASSERT_EQ(read_proc_stat(), 0);
  EXPECT_EQ(cpu_count(), 2);
  EXPECT_EQ(cpu_current()[1].idle, 8u);
}

TEST(CpuStat, CountersAboveThirtyTwoBitsAreKeptModulo) {
  sbxtest::TempRoot root;
  root.write("host/proc/stat", "cpu 4294967306 0 5 4294967297\n");
  ASSERT_EQ(read_proc_stat(), 0);
  EXPECT_EQ(cpu_current()[0].user, 10u);
  EXPECT_EQ(cpu_current()[0].idle, 1u);
}

}  // namespace
}  // namespace hostagent
