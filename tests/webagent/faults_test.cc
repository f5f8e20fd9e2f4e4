// The sbxwebd daemon on the whole SNMP road while its neighbours fail: snmpd stopped and
// started again, the peer manager killed and started again, and sbxwebd itself killed with
// SIGKILL and started again on the same configuration base.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/suite_road.h"
#include "tests/webagent/page_cell.h"
#include "tests/webagent/webd.h"
#include "webserver/services/md5.h"

namespace {

namespace fs = std::filesystem;

const std::string HO_NAME = ".1.3.6.1.4.1.94761.11.2.2.1.0";  // vltHoName
const std::string HOME = "/webagent/webagent/index.tpl";
const std::string PROBE = "/webagent/webagent/probe.tpl";
const std::string ADMIN_PASSWORD = "brumfelkatsow";  // as the installed vltwbsd.ini has it

std::string md5(const std::string &text) {
  char out[wssvc::MD5_HEX_SIZE];
  wssvc::MD5HexString(text.c_str(), out);
  return out;
}

// The status code of a whole answer; 0 when there is none.
int status_of(const std::string &answer) {
  return answer.rfind("HTTP/1.", 0) == 0 && answer.size() > 12 ? atoi(answer.c_str() + 9) : 0;
}

std::string header_value(const std::string &answer, const std::string &name) {
  size_t at = answer.find("\r\n" + name + ": ");
  if (at == std::string::npos || at > answer.find("\r\n\r\n")) return "";
  at += name.size() + 4;
  return answer.substr(at, answer.find("\r\n", at) - at);
}

using watest::cell;

class WebFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::permissions(webd.agent_dir() + "/vltwbsd.ini",
                    fs::perms::owner_read | fs::perms::owner_write);
    // A page of two values: with snmpd away, each of the agent's GETs waits out the SNMP
    // library's timeout and retries (some six seconds) before the page goes on without it.
    road.root().write("suite/opt/veltra/webagent/webagent/eng/probe.tpl",
                      "<!DOCTYPE html>\n<html><body><table>\n"
                      "<tr><td id=\"sysName\"><!sysName></td></tr>\n"
                      "<tr><td id=\"vltHoName\"><!vltHoName></td></tr>\n"
                      "</table></body></html>\n");
    host = road.start_agent("sbxhostd", {"-p", "60"});
    ASSERT_TRUE(road.answers(HO_NAME)) << host->log() << road.peer().log();
    start_webd();
  }

  // Starts sbxwebd with no page cache, so that every page asks SNMP.
  void start_webd() { webd.start({"-c", "0"}); }

  std::string log() const { return webd.log(); }
  const std::string &base() const { return webd.config_base(); }

  // curl's whole answer (head and body); "" when curl fails, a hang included.
  std::string fetch(const std::string &path, const std::string &cookie = "",
                    const std::string &claimed = "", const std::string &post = "") {
    std::vector<std::string> args = {"-s", "-i", "--max-time", "60"};
    if (!cookie.empty()) args.insert(args.end(), {"-H", "Cookie: " + cookie});
    if (!claimed.empty()) args.insert(args.end(), {"-H", "Veltra-WBEM-UserName: " + claimed});
    if (!post.empty()) args.insert(args.end(), {"--data", post});
    args.push_back("http://127.0.0.1:" + std::to_string(webd.port()) + path);
    sbxtest::ClientResult r = sbxtest::snmp_client("curl", args, 70000);
    return r.status == 0 ? r.out : "";
  }

  // An agent's page as the administrator sees it, logged in afresh.
  std::string home(const std::string &page = HOME) {
    return fetch(page, login_cookie("administrator", ADMIN_PASSWORD), "administrator");
  }

  // The host name as the stock client reads it.
  std::string host_name() {
    std::string v = road.run("snmpget", "1", {"-Oqv", HO_NAME}).out;
    v = v.substr(0, v.find('\n'));
    if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
    return v;
  }

  // A home page that shows what SNMP reads.
  bool normal(const std::string &page, const std::string &name) {
    return status_of(page) == 200 && page.find("</html>") != std::string::npos &&
           cell(page, "vltHoName") == name;
  }
  // A home page that shows the failure as the agent rules: the SNMP error page, or the page
  // with the values it could not read left empty ("NULL"). Never a server error, a cut page or
  // a hang.
  static bool degraded(const std::string &page) {
    if (status_of(page) != 200 || page.find("</html>") == std::string::npos) return false;
    if (page.find("The management data cannot be read") != std::string::npos) return true;
    std::string value = cell(page, "vltHoName");
    return value.empty() || value == "NULL";
  }

  // A login of the browser's own page script: the session cookie it got, turned into the 0002
  // proof of the user and its password.
  std::string login_cookie(const std::string &user, const std::string &password) {
    std::string cookie = header_value(fetch("/vltlogin.htm"), "Set-Cookie");
    cookie = cookie.substr(0, cookie.find(';'));
    EXPECT_EQ(cookie.size(), 68u) << cookie;
    if (cookie.size() != 68) return "";
    std::string head = cookie.substr(0, 32) + "0002" + cookie.substr(36, 32);
    return head + md5(head + user + md5(user + ":" + password));
  }

  sbxtest::SuiteRoad road;
  std::unique_ptr<sbxtest::Daemon> host;
  watest::Webd webd{road};
};

TEST_F(WebFaults, PagesOutliveSnmpdStoppedAndServeAgainOnceItIsBack) {
  const std::string name = host_name();
  ASSERT_FALSE(name.empty());
  std::string page = home();
  ASSERT_TRUE(normal(page, name)) << page.substr(0, 3000) << log();

  ASSERT_TRUE(normal(home(PROBE), name));
  road.snmpd().stop();
  page = home(PROBE);
  EXPECT_TRUE(degraded(page)) << page.substr(0, 3000) << log();
  // The server itself keeps serving its own pages meanwhile.
  EXPECT_EQ(status_of(fetch("/vltlogin.htm")), 200);

  ASSERT_TRUE(road.snmpd().restart()) << road.snmpd().log();
  ASSERT_TRUE(road.answers(HO_NAME)) << road.peer().log();
  EXPECT_TRUE(sbxtest::eventually([&] { return normal(page = home(), name); }, 30000))
      << page.substr(0, 3000);
  EXPECT_GT(webd.pid(), 0);
  EXPECT_TRUE(webd.running()) << "the same sbxwebd serves again";
}

TEST_F(WebFaults, PagesOutliveThePeerManagerKilledAndServeAgainOnceItIsBack) {
  const std::string name = host_name();
  std::string page = home();
  ASSERT_TRUE(normal(page, name)) << page.substr(0, 3000) << log();

  ASSERT_TRUE(road.peer().stop(SIGKILL));
  page = home();
  EXPECT_TRUE(degraded(page)) << page.substr(0, 3000);
  // What snmpd answers itself is still shown.
  EXPECT_NE(cell(page, "sysName"), "") << page.substr(0, 3000);

  road.restart_peer(SIGKILL);
  ASSERT_TRUE(road.answers(HO_NAME)) << road.peer().log();
  EXPECT_TRUE(sbxtest::eventually([&] { return normal(page = home(), name); }, 30000))
      << page.substr(0, 3000);
  EXPECT_TRUE(webd.running());
}

TEST_F(WebFaults, KilledAndStartedAgainKeepsUsersPasswordsAndSettings) {
  // An administrator's setting, saved to the configuration base.
  std::string admin = login_cookie("administrator", ADMIN_PASSWORD);
  std::string answer = fetch("/vltopts.htm", admin, "administrator", "RequestLogging=off");
  ASSERT_EQ(status_of(answer), 200) << answer.substr(0, 2000);
  const std::string settings = base() + "/homepage/vltwbsd.ini";
  ASSERT_TRUE(sbxtest::eventually([&] {
    return sbxtest::read_file(settings).find("RequestLogging=off") != std::string::npos;
  })) << sbxtest::read_file(settings);
  // The cookie of the session as the server renewed it.
  std::string renewed = header_value(answer, "Set-Cookie");
  renewed = renewed.substr(0, renewed.find(';'));
  if (renewed.empty()) renewed = admin;

  const std::string acl = base() + "/VLTWBSD.ACL";
  const std::string users = sbxtest::read_file(acl);
  const std::string saved = sbxtest::read_file(settings);
  ASSERT_FALSE(users.empty());
  std::vector<std::string> ex_files;
  for (const auto &f : fs::directory_iterator(base()))
    if (f.path().filename().string().rfind("EX", 0) == 0) ex_files.push_back(f.path().string());
  ASSERT_FALSE(ex_files.empty());

  EXPECT_TRUE(webd.stop());
  EXPECT_EQ(sbxtest::read_file(acl), users);
  EXPECT_EQ(sbxtest::read_file(settings), saved);
  start_webd();
  EXPECT_EQ(sbxtest::read_file(acl), users);
  EXPECT_NE(sbxtest::read_file(settings).find("RequestLogging=off"), std::string::npos);
  std::string page = home();
  EXPECT_TRUE(normal(page, host_name())) << page.substr(0, 3000) << log();

  // The old cookies are refused or renewed, never an error: the new process knows no session.
  for (const std::string &old : {admin, renewed}) {
    for (const char *path : {"/vltopts.htm", HOME.c_str(), "/"}) {
      answer = fetch(path, old, "administrator");
      int status = status_of(answer);
      EXPECT_TRUE(status == 200 || status == 302) << path << "\n" << answer.substr(0, 2000);
    }
  }
  // An old cookie carries no right over the restart: its setting is not taken.
  answer = fetch("/vltopts.htm", renewed, "administrator", "RequestLogging=on");
  EXPECT_NE(status_of(answer), 500);
  EXPECT_NE(sbxtest::read_file(settings).find("RequestLogging=off"), std::string::npos);

  // The passwords are those of before: a fresh login saves a setting again.
  admin = login_cookie("administrator", ADMIN_PASSWORD);
  answer = fetch("/vltopts.htm", admin, "administrator", "RequestLogging=on");
  EXPECT_EQ(status_of(answer), 200) << answer.substr(0, 2000);
  EXPECT_TRUE(sbxtest::eventually([&] {
    return sbxtest::read_file(settings).find("RequestLogging=on") != std::string::npos;
  })) << sbxtest::read_file(settings);
}

}  // namespace
