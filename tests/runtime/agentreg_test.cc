/*
 * Checks when an unregistered agent tries to register, and which settings its poll interval and
 * switches accept. The back-off tests each use a state of their own, while the setter tests change
 * the one returned by rt::agent(), so the order of their cases matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "runtime/framework.h"

namespace {

// Passes on which a fresh agent makes a registration attempt, counting main_init's as pass 0.
std::vector<int> attempts(uint32_t interval, int passes) {
  rt::agent_state s;
  s.poll_interval = interval;
  std::vector<int> at;
  for (int pass = 0; pass < passes; ++pass)
    if (rt::backoff_allows_attempt(s)) at.push_back(pass);
  return at;
}

TEST(Backoff, AttemptsComeOnPassesZeroTwoFiveNineFourteen) {
  // The skipped passes grow by one each time: 0, then one skipped gives 2, two give 5, three give
  // 9 and four give 14.
  std::vector<int> at = attempts(30, 20);
  EXPECT_EQ(at, (std::vector<int>{0, 2, 5, 9, 14}));
}

// After the n-th failed attempt n passes are skipped, until 900 / interval passes are.
TEST(Backoff, GapsGrowByOneUpToTheCap) {
  // The division drops the remainder, so 900 / 7 gives 128, and 900 / 901 gives 0, which means an
  // attempt on every pass.
  struct Case {
    uint32_t interval;
    uint32_t cap;
  } cases[] = {{30, 30}, {60, 15}, {7, 128}, {1, 900}, {901, 0}};
  for (const Case &c : cases) {
    std::vector<int> at = attempts(c.interval, 20000);
    ASSERT_GT(at.size(), 3u);
    for (size_t n = 1; n < at.size(); ++n) {
      uint32_t skipped = n < c.cap ? static_cast<uint32_t>(n) : c.cap;
      ASSERT_EQ(at[n] - at[n - 1], static_cast<int>(skipped) + 1)
          << "interval " << c.interval << ", attempt " << n;
    }
  }
}

TEST(Backoff, DefaultIntervalNeverWaitsMoreThanThirtyOnePasses) {
  std::vector<int> at = attempts(30, 5000);
  for (size_t n = 1; n < at.size(); ++n) EXPECT_LE(at[n] - at[n - 1], 31);
  // 5000 passes are plenty: the gaps of 2 to 31 add up to 495, and from there on each is 31, the
  // 30 skipped passes plus the attempt.
  EXPECT_EQ(at.back() - at[at.size() - 2], 31);
}

TEST(Backoff, SuccessResetsSoTheNextPassTries) {
  rt::agent_state s;
  for (int i = 0; i < 100; ++i) (void)rt::backoff_allows_attempt(s);
  // Both fields have to be cleared to get back to a fresh agent's pattern: try, skip one, try.
  s.backoff = 0;  // what a successful registration does
  s.backoff_ticks = 0;
  EXPECT_TRUE(rt::backoff_allows_attempt(s));
  EXPECT_FALSE(rt::backoff_allows_attempt(s));
  EXPECT_TRUE(rt::backoff_allows_attempt(s));
}

TEST(PollFreq, ZeroBecomesOneSecond) {
  struct Case {
    uint32_t given, kept;
  } cases[] = {{0, 1}, {1, 1}, {30, 30}, {60, 60}};
  for (const Case &c : cases) {
    EXPECT_EQ(rt::set_poll_freq(c.given), 0);
    EXPECT_EQ(rt::agent().poll_interval, c.kept) << c.given;
  }
}

TEST(Switches, OnlyZeroAndMinusOneAreTaken) {
  struct Case {
    int32_t value;
    int result;
    int32_t after;
  } cases[] = {{-1, 0, -1}, {5, -1, -1}, {0, 0, 0}, {1, -1, 0}, {-2, -1, 0}};
  for (const Case &c : cases) {
    EXPECT_EQ(rt::config_sets(c.value), c.result) << c.value;
    EXPECT_EQ(rt::agent().sets_disabled, c.after) << c.value;
    EXPECT_EQ(rt::config_traps(c.value), c.result) << c.value;
    EXPECT_EQ(rt::agent().traps_disabled, c.after) << c.value;
  }
}

}  // namespace
