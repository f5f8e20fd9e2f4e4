#include "runtime/log.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>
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
  host = host.substr(0, host.find('.'));
  EXPECT_EQ(std::string(rt::agentlog_prefix()),
            host + " sbxhostd[" + std::to_string(getpid()) + "]: ");
}

TEST(Log, LineIsTimeThenPrefixThenText) {
  ASSERT_EQ(rt::agentlog_init("sbxfdtnpeerd"), 0);
  std::string line = captured_line("hello");
  std::regex shape(R"([A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} \S+ sbxfdtnpeerd\[[0-9]+\]: hello\n)");
  EXPECT_TRUE(std::regex_match(line, shape)) << line;
}

TEST(Log, OverlongProgramNameRefusesPrefix) {
  std::string name(200, 'x');
  EXPECT_EQ(rt::agentlog_init(name.c_str()), -1);
  EXPECT_STREQ(rt::agentlog_prefix(), "");
}

TEST(Paths, RootsPrefixFixedPathsOnlyWhenSet) {
  unsetenv("SBX_ROOT");
  unsetenv("SBX_HOSTROOT");
  EXPECT_EQ(rt::suite_path(rt::REGISTRY_ROOT), "/var/spool/veltra/foundation/registry");
  EXPECT_EQ(rt::host_path("/proc/stat"), "/proc/stat");
  sbxtest::TempRoot tr;
  EXPECT_EQ(rt::suite_path("/opt/veltra/sbx.conf"), tr.suite() + "/opt/veltra/sbx.conf");
  EXPECT_EQ(rt::host_path("/proc/stat"), tr.host() + "/proc/stat");
}

}  // namespace
