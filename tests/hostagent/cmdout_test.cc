/*
 * Runs real shell commands through cmdout_read and splits text with cmdout_lines, checking what
 * reaches the caller and what is dropped.
 */
#include "hostagent/cmdout.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "tests/hostagent/capture.h"

namespace hostagent {
namespace {

using testing::stderr_of;

// The output is 188890 bytes, more than the 64 KiB a Linux pipe holds by default, so one read
// cannot fetch it.
TEST(Cmdout, OutputLongerThanAPipeChunkIsReadWhole) {
  std::string out;
  ASSERT_EQ(cmdout_read("i=0; while [ $i -lt 20000 ]; do echo line$i; i=$((i+1)); done", &out), 0);
  auto lines = cmdout_lines(out);
  ASSERT_EQ(lines.size(), 20000u);
  EXPECT_EQ(lines.front(), "line0");
  EXPECT_EQ(lines.back(), "line19999");
}

TEST(Cmdout, ErrorOutputIsDiscardedAndAFailingCommandStillCounts) {
  std::string out;
  // Stays -2 if stderr_of gets no temporary file and skips the lambda.
  int rc = -2;
  std::string err = stderr_of([&] { rc = cmdout_read("echo kept; echo noise >&2; exit 3", &out); });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out, "kept\n");
  EXPECT_EQ(err, "");
}

// An ignored SIGCHLD survives exec, and the kernel then discards the exit statuses a shell waits
// for.
TEST(Cmdout, PipelinesWorkWhereTheCallerIgnoresChildren) {
  struct sigaction ign {
  }, old{};
  ign.sa_handler = SIG_IGN;
  sigaction(SIGCHLD, &ign, &old);
  std::string out;
  int rc = cmdout_read("sh -c 'exit 4'; echo $?; printf 'b\\na\\n' | sort", &out);
  sigaction(SIGCHLD, &old, nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out, "4\na\nb\n");
}

TEST(Cmdout, LinesLoseTheirEndsAndAreCut) {
  std::string longline(CMDOUT_LINE_MAX + 10, 'x');
  // The ten characters past the limit are dropped and do not become a line of their own.
  auto lines = cmdout_lines("a\n\n" + longline + "\nlast");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "a");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2].size(), CMDOUT_LINE_MAX);
  EXPECT_EQ(lines[3], "last");
  EXPECT_TRUE(cmdout_lines("").empty());
}

}  // namespace
}  // namespace hostagent
