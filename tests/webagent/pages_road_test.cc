// The agent's pages on the whole road: a web server in this process with the agent's
// extension at "/webagent" over the project's own data files, asked with curl, while the
// private snmpd with the router module, the peer manager and the host agent serve the data
// that the stock net-snmp clients read for comparison.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/suite_road.h"
#include "tests/webagent/walk_rows.h"
#include "webagent/DataGroup.h"
#include "webagent/EscapeValue.h"
#include "webagent/Extension.h"
#include "webagent/PagePaths.h"
#include "webserver/core/server.h"
#include "webserver/core/server_startup.h"
#include "webserver/services/registry.h"

namespace {

const std::string HO = ".1.3.6.1.4.1.94761.11.2";
const std::string FILESYS_DESC = HO + ".4.1.1.2";  // vltHoFileSysDesc
const std::string MEMORY = HO + ".13";
const std::string ALARM_NEXT_INDEX = ".1.3.6.1.4.1.94761.10.2.2.1.0";
const std::string ALARM_RISING = ".1.3.6.1.4.1.94761.10.2.2.2.1.7";  // vltMeAlarmRisingThreshold

// The road and the agent are set up once for the suite: the agent's SNMP session is made by
// the first page and kept for the life of the process, so it must keep one master agent.
class PagesRoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    road_ = new sbxtest::SuiteRoad();
    host_ = road_->start_agent("sbxhostd", {"-p", "60"}).release();
    ASSERT_TRUE(road_->answers(MEMORY + ".1.0")) << host_->log() << road_->peer().log();
    alarm_ = road_->start_agent("sbxalarmagent", {"-p", "60"}).release();
    ASSERT_TRUE(road_->answers(ALARM_NEXT_INDEX)) << alarm_->log() << road_->peer().log();
    ASSERT_TRUE(sbxtest::eventually([&] { return !walk(FILESYS_DESC).empty(); }, 15000));

    const std::string agent_dir = road_->root().suite() + "/opt/veltra/webagent";
    std::filesystem::create_directories(agent_dir);
    std::filesystem::copy(std::string(SBX_BIN_DIR) + "/../data", agent_dir,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    const std::string conf = road_->snmpd().conf_path();
    setenv("SNMPCONFPATH", conf.substr(0, conf.rfind('/')).c_str(), 1);
    setenv("SBX_SNMP_PEER", road_->snmpd().peer().c_str(), 1);
    ASSERT_TRUE(wa::InitializeAgent());
    ASSERT_EQ(wa::GetImagePath(), agent_dir);
  }
  static void TearDownTestSuite() {
    wa::UninitializeAgent();
    unsetenv("SNMPCONFPATH");
    unsetenv("SBX_SNMP_PEER");
    delete alarm_;
    delete host_;
    delete road_;
  }
  void SetUp() override { ASSERT_NE(road_, nullptr); }
  void TearDown() override {
    if (server_ != nullptr) wscore::WBSOShutdownHTTPServer(server_);
  }

  // Starts the server with the agent's extension; one property per data group, readable by
  // anonymous callers (level 1) unless named in users_only (level 2), writable from the level.
  void start_server(const std::vector<std::string> &users_only = {}, uint32_t write_level = 3) {
    wscore::WBSOStartupConfig cfg{};
    cfg.Size.set(wscore::STARTUP_CONFIG_SIZE);
    snprintf(cfg.Name, sizeof cfg.Name, "pagesroad");
    port_ = sbxtest::free_port(false);
    cfg.Port.set(uint16_t(port_));
    ASSERT_EQ(wscore::WBSOStartupHTTPServer(&cfg, &server_), 0);
    for (wa::DataGroup *g = wa::DataGroup::First(); g != nullptr;
         g = wa::DataGroup::Next(g->GetName())) {
      names_.push_back(g->GetName());
    }
    for (const std::string &name : names_) {
      bool user = std::find(users_only.begin(), users_only.end(), name) != users_only.end();
      properties_.push_back({sizeof(wssvc::WBSOProperty), const_cast<char *>(name.c_str()), 0,
                             nullptr, user ? 2u : 1u, write_level});
    }
    properties_.push_back({});
    wssvc::WBSOIsapiExtension ext{};
    ext.Size = sizeof ext;
    snprintf(ext.Name, sizeof ext.Name, "/webagent");
    snprintf(ext.UrlBase, sizeof ext.UrlBase, "%s", wa::GetImagePath().c_str());
    ext.PropertiesCount = uint32_t(properties_.size());
    ext.Properties = properties_.data();
    ext.GetExtensionVersion = wa::GetExtensionVersion;
    ext.HttpExtensionProc = wa::HttpExtensionProc;
    ext.TerminateExtension = wa::TerminateExtension;
    ASSERT_EQ(wssvc::WBSORegisterIsapiExtension(server_, &ext), 0);
  }

  // curl's whole answer (head and body) for the URL below the server.
  std::string fetch(const std::string &url, const std::vector<std::string> &extra = {}) {
    std::vector<std::string> args = {"-s", "-i", "--max-time", "20"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("http://127.0.0.1:" + std::to_string(port_) + url);
    return sbxtest::snmp_client("curl", args, 30000).out;
  }
  static std::string get(const std::string &oid) {
    std::string v = road_->run("snmpget", "1", {"-Oqv", oid}).out;
    return v.substr(0, v.find('\n'));
  }
  static std::vector<std::pair<std::string, std::string>> walk(const std::string &oid) {
    return watest::walk_rows(road_->run("snmpwalk", "1", {"-Oq", oid}).out, oid);
  }
  static std::string cell(const std::string &page, const std::string &id) {
    std::string open = "<td class=\"num\" id=\"" + id + "\">";
    size_t at = page.find(open);
    if (at == std::string::npos) {
      open = "<td id=\"" + id + "\">";
      at = page.find(open);
    }
    if (at == std::string::npos) return "<none>";
    at += open.size();
    return page.substr(at, page.find("</td>", at) - at);
  }

  static sbxtest::SuiteRoad *road_;
  static sbxtest::Daemon *host_;
  static sbxtest::Daemon *alarm_;
  wscore::WBSOServer *server_ = nullptr;
  int port_ = 0;
  std::vector<std::string> names_;
  std::vector<wssvc::WBSOProperty> properties_;
};

sbxtest::SuiteRoad *PagesRoad::road_ = nullptr;
sbxtest::Daemon *PagesRoad::host_ = nullptr;
sbxtest::Daemon *PagesRoad::alarm_ = nullptr;

TEST_F(PagesRoad, HomeAndHostPageShowWhatSnmpReads) {
  start_server();
  std::string home = fetch("/webagent/webagent/index.tpl");
  ASSERT_NE(home.find("200"), std::string::npos) << home;
  EXPECT_EQ(cell(home, "vltHoPhysicalMemorySize"), get(MEMORY + ".1.0"));
  // Rendered at each request, the page bears no date a browser could ask again with; asked
  // with the date of the answer, it comes whole.
  EXPECT_EQ(home.find("Last-modified:"), std::string::npos) << home.substr(0, 400);
  size_t date_at = home.find("\r\nDate: ");
  ASSERT_NE(date_at, std::string::npos);
  std::string date = home.substr(date_at + 8, home.find("\r\n", date_at + 8) - date_at - 8);
  std::string again = fetch("/webagent/webagent/index.tpl", {"-H", "If-Modified-Since: " + date});
  EXPECT_EQ(again.substr(0, 15), "HTTP/1.0 200 Ok") << again.substr(0, 400);
  EXPECT_EQ(cell(again, "vltHoPhysicalMemorySize"), get(MEMORY + ".1.0"));
  std::string name = get(HO + ".2.1.0");
  if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
  EXPECT_EQ(cell(home, "vltHoName"), wa::EscapeValue(name));
  // Navigation from the component's file and the menu snippets.
  EXPECT_NE(home.find("href=\"/webagent/webagent/host.tpl\">Host</a>"), std::string::npos);
  EXPECT_NE(home.find("href=\"/webagent/webagent/help.tpl\">Help</a>"), std::string::npos);

  std::string host = fetch("/webagent/webagent/host.tpl");
  EXPECT_EQ(cell(host, "vltHoPagingMemorySize"), get(MEMORY + ".3.0"));
  auto rows = walk(FILESYS_DESC);
  ASSERT_FALSE(rows.empty());
  for (size_t r = 0; r < rows.size(); ++r) {
    std::string row = "vltHoFileSysEntry[" + std::to_string(r) + "] = new cvltHoFileSysEntry(\"" +
                      rows[r].first + "\", \"";
    size_t at = host.find(row);
    ASSERT_NE(at, std::string::npos) << row << host;
    std::string desc = rows[r].second;
    if (desc.size() >= 2 && desc.front() == '"') desc = desc.substr(1, desc.size() - 2);
    EXPECT_NE(host.find("\", \"" + wa::EscapeValue(desc) + "\"", at), std::string::npos) << desc;
  }
  EXPECT_NE(host.find("vltHoCpuUtilEntry = new Array();"), std::string::npos);
  EXPECT_NE(host.find("vltHoSwVerEntry = new Array();"), std::string::npos);

  // The languages: a Japanese browser gets the Japanese home page.
  std::string japanese =
      fetch("/webagent/webagent/index.tpl", {"-H", "Accept-Language: ja,en;q=0.5"});
  EXPECT_NE(japanese.find("<html lang=\"ja\">"), std::string::npos);
  // The entry link of the registration text, and an image next to it.
  EXPECT_NE(fetch("/WEBAGENT/INDEX.TPL").find("url=/webagent/webagent/index.tpl"),
            std::string::npos);
  EXPECT_NE(fetch("/WEBAGENT/IMAGES/AGNTLOGO.GIF").find("GIF89a"), std::string::npos);
}

TEST_F(PagesRoad, EveryPageRendersInEveryLanguage) {
  start_server();
  for (const char *language : {"en", "de", "ja"}) {
    for (const char *page : {"index", "host", "settings", "thresholds", "help", "helpforms"}) {
      std::string got = fetch(std::string("/webagent/webagent/") + page + ".tpl",
                              {"-H", std::string("Accept-Language: ") + language});
      EXPECT_EQ(got.rfind("HTTP/1.0 200", 0), 0u)
          << language << " " << page << "[" << got.substr(0, 300) << "]";
      EXPECT_NE(got.find("</html>"), std::string::npos) << language << " " << page;
      EXPECT_EQ(got.find("Unknown Veltra Tag"), std::string::npos) << language << " " << page;
      EXPECT_EQ(got.find("EXCEPTION"), std::string::npos) << language << " " << page;
    }
  }
}

TEST_F(PagesRoad, AReaderWithoutRightsToAGroupGoesToTheLogin) {
  start_server({"Memory"});
  std::string page = fetch("/webagent/webagent/index.tpl");
  EXPECT_NE(page.find("302"), std::string::npos) << page;
  EXPECT_NE(page.find("Location: "), std::string::npos) << page;
  std::filesystem::remove(wa::GetImagePath() + "/html_data/index.htm");
  page = fetch("/webagent/webagent/index.tpl");
  EXPECT_NE(page.find("302"), std::string::npos) << page;
  EXPECT_FALSE(sbxtest::file_exists(wa::GetImagePath() + "/html_data/index.htm"));
}

// The thresholds page's form posted through the server: the alarm agent's rows follow it, a
// refused form gets the post error page and changes nothing.
TEST_F(PagesRoad, TheThresholdsFormPostedThroughTheServer) {
  start_server({}, 1);  // anonymous callers may write here
  // The rising levels of the rows; the blank row at the next free index holds 0.
  auto rising = [] {
    std::vector<std::string> levels;
    for (const auto &[row, value] : walk(ALARM_RISING))
      if (value != "0") levels.push_back(value);
    return levels;
  };
  const std::vector<std::string> before = rising();
  const std::string page = "/webagent/webagent/thresholds.tpl";
  std::string answer =
      fetch(page, {"--data", "DISKSPACE=1&INDEX=0&WARNING=80&CRITICAL=90&INTERVAL=300"});
  ASSERT_NE(answer.find("200"), std::string::npos) << answer;
  EXPECT_NE(answer.find(walk(FILESYS_DESC).at(0).second + " disk space"), std::string::npos)
      << answer;
  std::vector<std::string> made = before;
  made.insert(made.end(), {"80", "90"});
  EXPECT_EQ(rising(), made);

  answer = fetch(page, {"--data", "DISKSPACE=1&INDEX=0&WARNING=88&CRITICAL=90&INTERVAL=300"});
  EXPECT_NE(answer.find("The form was not accepted"), std::string::npos) << answer;
  EXPECT_EQ(rising(), made);

  // Both levels left empty remove the rows.
  answer = fetch(page, {"--data", "DISKSPACE=1&INDEX=0&WARNING=&CRITICAL=&INTERVAL=300"});
  EXPECT_EQ(answer.find("The form was not accepted"), std::string::npos) << answer;
  EXPECT_EQ(rising(), before);
}

}  // namespace
