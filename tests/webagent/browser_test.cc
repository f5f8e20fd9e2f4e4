// A real browser against the suite as `make run` starts it: tools/run-suite.sh on a private
// run directory and free ports, headless Chromium driven by browser_suite.js through the
// server's login and the agent's pages and forms, SNMP read beside it; then the script is
// stopped by a signal and nothing it or the browser started may be left running.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/snmpd_module.h"
#include "tests/webserver/core/testhost.h"

namespace {

namespace fs = std::filesystem;

const char *const CHROMIUM = "/usr/bin/chromium";
const char *const NODE = "/usr/bin/node";

// The pids of the processes (but this one) whose environment or command line names text.
std::vector<pid_t> processes_naming(const std::string &text) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (pid == getpid()) continue;
    const std::string path = entry.path().string();
    if (sbxtest::read_file(path + "/environ").find(text) != std::string::npos ||
        sbxtest::read_file(path + "/cmdline").find(text) != std::string::npos)
      found.push_back(pid);
  }
  return found;
}

// The value of the first "step: value" line of the browser's output, or "(missing)".
std::string step(const std::string &log, const std::string &name) {
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
  return "(missing)";
}

// The password of the account from the Account lines of a vltwbsd.ini.
std::string password_of(const std::string &ini, const std::string &account) {
  std::istringstream in(sbxtest::read_file(ini));
  const std::string key = "Account=" + account + ":";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return line.substr(key.size(), line.find(';') - key.size());
  return "";
}

bool node_has_websocket() {
  return system(
             "node --experimental-websocket -e 'process.exit(typeof WebSocket == \"function\" "
             "? 0 : 1)' >/dev/null 2>&1") == 0;
}

// tools/run-suite.sh started on a run directory below the root with free ports; on the way out,
// however the test ends, the browser is stopped by SIGKILL of its group, the script by SIGTERM
// as a user's Ctrl-C would, and whatever still names the root after that by SIGKILL.
class SuiteRun {
 public:
  explicit SuiteRun(const sbxtest::TempRoot &root)
      : root_(root),
        run(root.root() + "/run"),
        out(root.root() + "/suite.out"),
        snmp_port(sbxtest::free_port(true)),
        web_port(sbxtest::free_port(false)) {
    suite = sbxtest::Child(
        {"/bin/bash", SBX_SOURCE_DIR "/tools/run-suite.sh",
         fs::path(SBX_BIN_DIR).parent_path().string()},
        {"SBX_RUN_DIR=" + run, "SBX_SNMP_PORT=" + std::to_string(snmp_port),
         "SBX_ROUTER_BASE=" + std::to_string(sbxtest::free_port_base()),
         "SBX_WEB_PORT=" + std::to_string(web_port), "SBX_RUN_COMMUNITY=" + COMMUNITY},
        out, out);
  }
  ~SuiteRun() {
    if (browser.pid() > 0) kill(-browser.pid(), SIGKILL);
    browser.stop(SIGKILL, 5000);
    stop_suite();
    for (pid_t p : processes_naming(root_.root())) kill(p, SIGKILL);
  }
  SuiteRun(const SuiteRun &) = delete;
  SuiteRun &operator=(const SuiteRun &) = delete;

  // Waits up to ms until the script's output holds text; false when it ended or time ran out.
  bool printed(const std::string &text, int ms) {
    return sbxtest::eventually(
               [&] {
                 return sbxtest::read_file(out).find(text) != std::string::npos || !suite.running();
               },
               ms) &&
           sbxtest::read_file(out).find(text) != std::string::npos;
  }
  // The script's exit status, or -1 when it did not end in time.
  int stop_suite() {
    if (!suite.running()) return suite.wait(0);
    return suite.stop(SIGTERM, 60000);
  }
  // True once nothing but this process names the root (a daemon of the suite has its SBX_ROOT
  // below it, the browser its HOME).
  bool nothing_left() {
    return sbxtest::eventually([&] { return processes_naming(root_.root()).empty(); }, 10000);
  }

  static inline const std::string COMMUNITY = "sbxe2e";

 private:
  const sbxtest::TempRoot &root_;

 public:
  const std::string run, out;
  const int snmp_port, web_port;
  sbxtest::Child suite;
  sbxtest::Child browser;
};

// A stop while the suite is starting ends the script there, with every daemon started so far:
// the script must not go on starting the others.
TEST(RunSuite, AStopWhileStartingLeavesNothingRunning) {
  sbxtest::TempRoot root(false);
  SuiteRun s(root);
  ASSERT_TRUE(s.printed("peer manager pid ", wbsotest::sanitized() ? 60000 : 30000))
      << sbxtest::read_file(s.out);
  EXPECT_EQ(s.stop_suite(), 143 << 8) << sbxtest::read_file(s.out);
  const std::string log = sbxtest::read_file(s.out);
  EXPECT_NE(log.find("stopped\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("In a browser:"), std::string::npos) << log;
  EXPECT_TRUE(s.nothing_left()) << processes_naming(root.root()).size() << " processes left\n"
                                << log;
}

TEST(BrowserSuite, LogsInUsesTheAgentsPagesAndFormsAndLogsOut) {
  if (access(CHROMIUM, X_OK) != 0) GTEST_SKIP() << CHROMIUM << " is not installed";
  if (access(NODE, X_OK) != 0 || !node_has_websocket())
    GTEST_SKIP() << "node with WebSocket is not installed";

  sbxtest::TempRoot root(false);
  SuiteRun s(root);
  const std::string web = "http://127.0.0.1:" + std::to_string(s.web_port);
  // The host agent's first scan waits for a ROM device that a test machine lacks.
  ASSERT_TRUE(s.printed("Press Ctrl-C to stop.", wbsotest::sanitized() ? 150000 : 120000))
      << sbxtest::read_file(s.out);
  const std::string started = sbxtest::read_file(s.out);
  const std::string addresses = "In a browser:\n  server home:        " + web + "/\n" +
                                "  web agent's pages:  " + web + "/webagent/webagent/index.tpl\n";
  EXPECT_NE(started.find(addresses), std::string::npos) << started;
  const std::string ini = s.run + "/root/opt/veltra/webagent/vltwbsd.ini";
  const std::string password = password_of(ini, "administrator");
  ASSERT_FALSE(password.empty()) << sbxtest::read_file(ini);

  // The browser's profile and home (where it keeps its crash reports) below the root.
  const std::string browser_out = root.root() + "/browser.out", home = root.root() + "/home";
  sbxtest::mkdirs(home);
  const std::string role = "Browser-set role " + std::to_string(getpid());
  const int limit_ms = wbsotest::sanitized() ? 240000 : 150000;
  s.browser = sbxtest::Child(
      {NODE, "--experimental-websocket", SBX_SOURCE_DIR "/tests/webagent/browser_suite.js",
       CHROMIUM, root.root() + "/profile", web, password,
       "127.0.0.1:" + std::to_string(s.snmp_port), SuiteRun::COMMUNITY, role,
       std::to_string(limit_ms)},
      {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config"}, browser_out, browser_out);
  const int browser_status = s.browser.wait(limit_ms + 10000);
  const std::string log = sbxtest::read_file(browser_out);
  if (browser_status != 0 && log.find("no DevTools port") != std::string::npos)
    GTEST_SKIP() << "Chromium did not start: " << log;
  EXPECT_EQ(browser_status, 0) << log;

  EXPECT_EQ(step(log, "home"), "/ You are not logged in.") << log;
  EXPECT_NE(step(log, "agents").find("/webagent"), std::string::npos) << log;
  EXPECT_EQ(step(log, "login"), "/ Logged in as administrator (administrator).") << log;
  EXPECT_EQ(step(log, "agent home"), "/webagent/webagent/index.tpl sbx-run") << log;
  EXPECT_NE(step(log, "host name"), "") << log;
  EXPECT_EQ(step(log, "host name"), step(log, "host name snmp")) << log;
  EXPECT_EQ(step(log, "host page").rfind("/webagent/webagent/host.tpl file systems ", 0), 0u)
      << log;
  EXPECT_NE(step(log, "host page"), "/webagent/webagent/host.tpl file systems 0") << log;
  EXPECT_EQ(step(log, "help"), "/webagent/webagent/help.tpl Help: Veltra Management Agents") << log;

  EXPECT_EQ(step(log, "role form"), "/webagent/webagent/settings.tpl " + role) << log;
  EXPECT_EQ(step(log, "role snmp"), role) << log;
  EXPECT_EQ(step(log, "role home"), "/webagent/webagent/index.tpl " + role) << log;

  // The page lists the new rows (description, rising and falling level); SNMP has them too,
  // after the rows there were, and neither once the levels are cleared.
  const std::string disk = step(log, "threshold disk");
  ASSERT_NE(disk, "") << log;
  for (const char *level : {" disk space 80 ", " disk space 90 "})
    EXPECT_NE(step(log, "threshold set").find(disk + level), std::string::npos) << log;
  const std::string before = step(log, "alarms before");
  EXPECT_EQ(step(log, "alarms set"), before + (before.empty() ? "" : ",") + "80,90") << log;
  EXPECT_EQ(step(log, "threshold cleared").find(disk + " disk space"), std::string::npos) << log;
  EXPECT_EQ(step(log, "alarms after"), before) << log;

  EXPECT_EQ(step(log, "logout"), "/vltlogout.htm You are not logged in.") << log;
  EXPECT_EQ(step(log, "settings after logout"), "/vltlogin.htm") << log;
  EXPECT_EQ(step(log, "login again"), "/webagent/webagent/settings.tpl") << log;

  // Ctrl-C's stop: the script ends and takes every daemon with it; the browser is gone too.
  EXPECT_EQ(s.stop_suite(), 143 << 8) << sbxtest::read_file(s.out);
  EXPECT_TRUE(s.nothing_left()) << processes_naming(root.root()).size() << " processes left";
}

}  // namespace
