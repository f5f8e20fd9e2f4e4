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

// Stops the suite's script by SIGTERM as a user's Ctrl-C would, the browser by SIGKILL of its
// group, and whatever still names the root after that, when the test ends in any way.
class SuiteRun {
 public:
  explicit SuiteRun(const sbxtest::TempRoot &root) : root_(root) {}
  ~SuiteRun() {
    if (browser.pid() > 0) kill(-browser.pid(), SIGKILL);
    browser.stop(SIGKILL, 5000);
    stop_suite();
    for (pid_t p : processes_naming(root_.root())) kill(p, SIGKILL);
  }
  SuiteRun(const SuiteRun &) = delete;
  SuiteRun &operator=(const SuiteRun &) = delete;

  // The script's exit status, or -1 when it did not end in time.
  int stop_suite() {
    if (!suite.running()) return suite.wait(0);
    return suite.stop(SIGTERM, 60000);
  }

  sbxtest::Child suite;
  sbxtest::Child browser;

 private:
  const sbxtest::TempRoot &root_;
};

TEST(BrowserSuite, LogsInUsesTheAgentsPagesAndFormsAndLogsOut) {
  if (access(CHROMIUM, X_OK) != 0) GTEST_SKIP() << CHROMIUM << " is not installed";
  if (access(NODE, X_OK) != 0 || !node_has_websocket())
    GTEST_SKIP() << "node with WebSocket is not installed";

  sbxtest::TempRoot root(false);
  const std::string run = root.root() + "/run", out = root.root() + "/suite.out";
  const std::string build = fs::path(SBX_BIN_DIR).parent_path().string();
  const int snmp_port = sbxtest::free_port(true), web_port = sbxtest::free_port(false);
  const std::string community = "sbxe2e";
  SuiteRun s(root);
  s.suite =
      sbxtest::Child({"/bin/bash", SBX_SOURCE_DIR "/tools/run-suite.sh", build},
                     {"SBX_RUN_DIR=" + run, "SBX_SNMP_PORT=" + std::to_string(snmp_port),
                      "SBX_ROUTER_BASE=" + std::to_string(sbxtest::free_port_base()),
                      "SBX_WEB_PORT=" + std::to_string(web_port), "SBX_RUN_COMMUNITY=" + community},
                     out, out);
  // The host agent's first scan waits for a ROM device that a test machine lacks.
  const int start_ms = wbsotest::sanitized() ? 150000 : 120000;
  ASSERT_TRUE(sbxtest::eventually(
      [&] {
        return sbxtest::read_file(out).find("Press Ctrl-C to stop.") != std::string::npos ||
               !s.suite.running();
      },
      start_ms));
  std::string started = sbxtest::read_file(out);
  ASSERT_NE(started.find("In a browser:\n  server home:        http://127.0.0.1:" +
                         std::to_string(web_port) + "/\n"),
            std::string::npos)
      << started;
  const std::string ext = run + "/root/opt/veltra/webagent";
  EXPECT_NE(started.find("  web agent's pages:  http://127.0.0.1:" + std::to_string(web_port) +
                         "/webagent/webagent/index.tpl\n"),
            std::string::npos);
  const std::string password = password_of(ext + "/vltwbsd.ini", "administrator");
  ASSERT_FALSE(password.empty()) << sbxtest::read_file(ext + "/vltwbsd.ini");

  // The browser's profile and home (where it keeps its crash reports) below the root.
  const std::string browser_out = root.root() + "/browser.out", home = root.root() + "/home";
  sbxtest::mkdirs(home);
  const std::string role = "Browser-set role " + std::to_string(getpid());
  const int limit_ms = wbsotest::sanitized() ? 120000 : 90000;
  s.browser = sbxtest::Child(
      {NODE, "--experimental-websocket", SBX_SOURCE_DIR "/tests/webagent/browser_suite.js",
       CHROMIUM, root.root() + "/profile", "http://127.0.0.1:" + std::to_string(web_port), password,
       "127.0.0.1:" + std::to_string(snmp_port), community, role, std::to_string(limit_ms)},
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
  const std::string host_name = step(log, "host name");
  EXPECT_EQ(host_name.substr(0, host_name.find(" = ")), host_name.substr(host_name.find(" = ") + 3))
      << log;
  EXPECT_EQ(step(log, "host page").rfind("/webagent/webagent/host.tpl file systems ", 0), 0u)
      << log;
  EXPECT_NE(step(log, "host page"), "/webagent/webagent/host.tpl file systems 0") << log;
  EXPECT_EQ(step(log, "help"), "/webagent/webagent/help.tpl Help: Veltra Management Agents") << log;

  EXPECT_EQ(step(log, "role form"), "/webagent/webagent/settings.tpl " + role) << log;
  EXPECT_EQ(step(log, "role snmp"), role) << log;
  EXPECT_EQ(step(log, "role home"), "/webagent/webagent/index.tpl " + role) << log;

  const std::string disk = step(log, "threshold disk");
  EXPECT_NE(step(log, "threshold set").find(disk + " disk space"), std::string::npos) << log;
  EXPECT_EQ(step(log, "threshold snmp"), "80,90") << log;
  EXPECT_EQ(step(log, "threshold cleared").find(disk + " disk space"), std::string::npos) << log;
  EXPECT_EQ(step(log, "alarms after"), step(log, "alarms before")) << log;

  EXPECT_EQ(step(log, "logout"), "/vltlogout.htm You are not logged in.") << log;
  EXPECT_EQ(step(log, "settings after logout"), "/vltlogin.htm") << log;

  // Ctrl-C's stop: the script ends and takes every daemon with it; the browser is gone too.
  EXPECT_EQ(s.stop_suite(), 143 << 8) << sbxtest::read_file(out);
  EXPECT_TRUE(sbxtest::eventually([&] { return processes_naming(root.root()).empty(); }, 10000))
      << processes_naming(root.root()).size() << " processes left";
}

}  // namespace
