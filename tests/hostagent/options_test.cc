/*
 * Feeds command lines to agent_options and checks the return code, the parsed options and the text
 * on stderr. parse builds a fresh argv for a call and captures the log along with the result. Poll
 * rates outside the bounds are mostly adjusted without a word, while refused arguments and unknown
 * switches return -1 with a log line, the latter with the usage text as well.
 */
#include "hostagent/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/hostagent/capture.h"

namespace hostagent {
namespace {

using testing::count_of;
using testing::stderr_of;

struct Parsed {
  int rc;
  AgentOptions opt;
  std::string log;
};

Parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/sbin/sbxhostd");
  std::vector<char *> argv;
  // argv points into the strings of args, so args must not change from here on. The closing null
  // is not counted in argc, just as for main.
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Parsed r{};
  r.log = stderr_of([&] { r.rc = agent_options(int(args.size()), argv.data(), &r.opt); });
  return r;
}

const char *USAGE_LINES[] = {
    "USAGE sbxhostd: \n",
    "  -p arg : Poll frequency (in seconds)\n",
    "  -i     : Ignore Peer stop message\n",
    "  -s arg : Configure MIB item 'sets':\n",
    "             OK     - enable sets\n",
    "             NOT_OK - disable sets\n",
    "  -t arg : Configure traps:\n",
    "             OK     - enable traps\n",
    "             NOT_OK - disable traps\n",
};

bool has_usage(const std::string &log) {
  // Each search starts where the previous line was found, so the lines must come in this order.
  // The count is a minimum because a refusal line may stand before them.
  size_t at = 0;
  for (const char *line : USAGE_LINES) {
    at = log.find(line, at);
    if (at == std::string::npos) return false;
  }
  return count_of(log, "\n") >= 9;
}

// 0 and text without a number end at 1, 61 and a number past 64 bits at 60. A negative rate is
// refused instead, see RefusalsLogTheirText.
TEST(AgentOptions, PollRateIsBoundedToOneToSixty) {
  struct Case {
    const char *arg;
    unsigned interval;
  } cases[] = {{"0", 1},   {"1", 1},   {"5", 5},   {"60", 60},
               {"61", 60}, {"90", 60}, {"abc", 1}, {"99999999999999999999", 60}};
  for (const auto &c : cases) {
    Parsed r = parse({"-p", c.arg});
    ASSERT_EQ(r.rc, 0) << c.arg;
    EXPECT_TRUE(r.opt.poll_given);
    EXPECT_EQ(r.opt.poll_interval, c.interval) << c.arg;
    EXPECT_EQ(r.log, "");
  }
}

TEST(AgentOptions, AcceptedSwitches) {
  Parsed r = parse({"-s", "NOT_OK", "-t", "OK", "-i", "-z"});
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.opt.sets, -1);
  EXPECT_EQ(r.opt.traps, 0);
  EXPECT_TRUE(r.opt.watchdog);
  EXPECT_FALSE(r.opt.poll_given);

  r = parse({"-t", "NOT_OK"});
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.opt.traps, -1);
  // 0 stands both for OK and for a switch that was not given.
  EXPECT_EQ(r.opt.sets, 0);
  EXPECT_FALSE(r.opt.watchdog);
}

// OK and NOT_OK are matched by case, so "ok" is refused, and -p without its argument is reported
// as an unknown option.
TEST(AgentOptions, RefusalsLogTheirText) {
  struct Case {
    std::vector<std::string> args;
    const char *text;  // the refusal line, after the log prefix
    bool usage;
  } cases[] = {
      {{"-p", "-5"}, "sbxhostd: Invalid polling rate  (PEER3002)\n", false},
      {{"-s", "maybe"}, "sbxhostd: Bad set argument: maybe  (PEER3005)\n", false},
      {{"-t", "ok"}, "sbxhostd: Bad trap argument: ok  (PEER3005)\n", false},
      {{"-q"}, "sbxhostd: Unknown command line option: q  (PEER3022)\n", true},
      {{"-p"}, "sbxhostd: Unknown command line option: p  (PEER3022)\n", true},
      {{"-p", "5", "-x", "-s", "maybe"}, "Unknown command line option: x  (PEER3022)\n", true},
  };
  for (const auto &c : cases) {
    Parsed r = parse(c.args);
    EXPECT_EQ(r.rc, -1) << c.args[0];
    EXPECT_EQ(count_of(r.log, c.text), 1u) << r.log;
    EXPECT_EQ(has_usage(r.log), c.usage) << r.log;
  }
}

TEST(AgentOptions, HelpPrintsTheNineUsageLines) {
  Parsed r = parse({"-h"});
  EXPECT_EQ(r.rc, -1);
  EXPECT_TRUE(has_usage(r.log)) << r.log;
  EXPECT_EQ(count_of(r.log, "\n"), 9u);
}

// If the scan position of the first call were kept, the second would start at -z and miss the 9.
TEST(AgentOptions, ParsesAgainOnASecondCall) {
  ASSERT_EQ(parse({"-p", "7"}).opt.poll_interval, 7u);
  Parsed r = parse({"-p", "9", "-z"});
  EXPECT_EQ(r.opt.poll_interval, 9u);
  EXPECT_TRUE(r.opt.watchdog);
}

}  // namespace
}  // namespace hostagent
