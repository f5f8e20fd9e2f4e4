/*
 * Checks the prefix and layout of log lines, and how root settings change fixed paths.
 * agentlog_init builds the prefix from the host name, the program name and the process id;
 * agentlog_prefix returns it and agentlog_fprintf puts it after the time. That prefix is kept
 * between calls, so each test that looks at it runs agentlog_init first.
 */
#include "runtime/log.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "runtime/paths.h"
#include "tests/support/fixtures.h"

namespace {

std::string captured_line(const char *text) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *mem = open_memstream(&buf, &len);
  int n = rt::agentlog_fprintf(mem, "%s\n", text);
  // The stream must be closed before buf and len are read, since open_memstream settles them only
  // on a flush or close. The buffer then belongs to the caller, which frees it.
  fclose(mem);
  std::string out(buf, len);
  free(buf);
  EXPECT_EQ(n, static_cast<int>(out.size()));
  return out;
}

TEST(Log, PrefixIsShortHostProgramAndPid) {
  ASSERT_EQ(rt::agentlog_init("/usr/sbin/sbxhostd"), 0);
  struct utsname un;
  ASSERT_EQ(uname(&un), 0);
  std::string host = un.nodename;
  // Without a dot, find returns npos and substr keeps the whole name.
  host = host.substr(0, host.find('.'));
  EXPECT_EQ(std::string(rt::agentlog_prefix()),
            host + " sbxhostd[" + std::to_string(getpid()) + "]: ");
}

TEST(Log, HostNameIsCutAtItsFirstDot) {
  // A private UTS namespace lets the child give itself the node name alpha.beta.gamma.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child reports by exit code: 0 for the expected prefix, 1 for a wrong one, 77 when it may
  // not create the namespace. It uses _exit so that it never returns into the test runner or runs
  // the parent's exit handlers.
  if (pid == 0) {
    const char name[] = "alpha.beta.gamma";
    if (unshare(CLONE_NEWUTS) != 0 || sethostname(name, sizeof name - 1) != 0) _exit(77);
    if (rt::agentlog_init("/usr/sbin/sbxhostd") != 0) _exit(1);
    std::string want = "alpha sbxhostd[" + std::to_string(getpid()) + "]: ";
    _exit(want == rt::agentlog_prefix() ? 0 : 1);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  if (WEXITSTATUS(st) == 77) GTEST_SKIP() << "no permission for a UTS namespace";
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

// The day of the month may be padded with a space, hence the [ 0-9] in the pattern. regex_match
// requires the entire line to fit, including the final newline.
TEST(Log, LineIsTimeThenPrefixThenText) {
  ASSERT_EQ(rt::agentlog_init("sbxfdtnpeerd"), 0);
  std::string line = captured_line("hello");
  std::regex shape(
      R"([A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} \S+ sbxfdtnpeerd\[[0-9]+\]: hello\n)");
  EXPECT_TRUE(std::regex_match(line, shape)) << line;
}

// A name that does not fit leaves an empty prefix, neither a shortened one nor that of an earlier
// call.
TEST(Log, OverlongProgramNameRefusesPrefix) {
  std::string name(200, 'x');
  EXPECT_EQ(rt::agentlog_init(name.c_str()), -1);
  EXPECT_STREQ(rt::agentlog_prefix(), "");
}

TEST(Paths, RootsPrefixFixedPathsOnlyWhenSet) {
  // Cleared first so that settings inherited from the caller's environment cannot prefix the plain
  // paths. The TempRoot created below then switches both roots.
  unsetenv("SBX_ROOT");
  unsetenv("SBX_HOSTROOT");
  EXPECT_EQ(rt::suite_path(rt::REGISTRY_ROOT), "/var/spool/veltra/foundation/registry");
  EXPECT_EQ(rt::host_path("/proc/stat"), "/proc/stat");
  sbxtest::TempRoot tr;
  EXPECT_EQ(rt::suite_path("/opt/veltra/sbx.conf"), tr.suite() + "/opt/veltra/sbx.conf");
  EXPECT_EQ(rt::host_path("/proc/stat"), tr.host() + "/proc/stat");
}

}  // namespace
