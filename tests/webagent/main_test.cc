// The sbxwebd daemon from the outside, on a private root: its start and start-up log, the
// registration of "/webagent" in the extension file, the start failures seen by the caller,
// the trace switch and the stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/fd.h"
#include "tests/support/fixtures.h"
#include "tests/support/reaper.h"
#include "tests/support/snmpd_fixture.h"
#include "tests/webagent/tcp_port.h"
#include "webserver/core/pool.h"
#include "webserver/services/exfile.h"

namespace {

namespace fs = std::filesystem;

const std::string WEBD = std::string(SBX_BIN_DIR) + "/sbxwebd";

// The lines of text in order, each found after the one before; "" when all are there, else
// the first one missing.
std::string missing_in_order(const std::string &text, const std::vector<std::string> &lines) {
  size_t at = 0;
  for (const auto &l : lines) {
    size_t found = text.find(l, at);
    if (found == std::string::npos) return l;
    at = found + l.size();
  }
  return "";
}

// The answer to GET of url with curl, head and body; "" when curl fails (a hang included).
std::string http_get(int port, const std::string &path) {
  std::string cmd =
      "curl -s -i --max-time 20 'http://127.0.0.1:" + std::to_string(port) + path + "'";
  std::string out;
  if (FILE *p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    if (pclose(p) != 0) return "";
  }
  return out;
}

class Webd : public ::testing::Test {
 protected:
  void SetUp() override {
    agent_dir = root.suite() + "/opt/veltra/webagent";
    sbxtest::mkdirs(agent_dir);
    // The project's data files as built, as make run installs them.
    fs::copy(std::string(SBX_BIN_DIR) + "/../data", agent_dir,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    community("rwcommunity sbxtestrw 127.0.0.1\n");
    port = sbxtest::free_port(false);
  }
  void TearDown() override {
    if (daemon > 0) kill(daemon, SIGKILL);
  }

  void community(const std::string &conf) { root.write("snmp/snmpd.conf", conf); }

  // Data groups of the test's own: anonymous callers (read and write level 1) may read the
  // Default and Open groups, and only write the Closed one.
  void groups_for_anonymous() {
    for (const auto &f : fs::directory_iterator(agent_dir))
      if (f.path().extension() == ".dgp") fs::remove(f.path());
    root.write("suite/opt/veltra/webagent/webagent.ini",
               "[Default]\nread=1\nwrite=0\n\n[Groups]\nOpen=\nClosed=\n\n"
               "[Open]\nread=1\nwrite=0\nsysName\n\n[Closed]\nread=2\nwrite=1\nsysDescr\n");
  }

  // Runs the starter; its exit status. A daemon left behind is adopted and kept in daemon.
  int start(std::vector<std::string> args) {
    args.insert(args.begin(), WEBD);
    std::vector<pid_t> before = sbxtest::Reaper::children();
    sbxtest::Child starter(args,
                           {"SNMPCONFPATH=" + conf_dir, "SBX_WEB_PORT=" + std::to_string(port),
                            "SBX_SNMP_PEER=" + snmp_peer},
                           out_path(), err_path());
    int status = starter.wait(20000);
    for (pid_t p : sbxtest::Reaper::children())
      if (std::find(before.begin(), before.end(), p) == before.end()) daemon = p;
    return status;
  }
  // Sends sig; the daemon's exit status, or -1 when it has not ended within ms.
  int stop(int sig, int ms) {
    kill(daemon, sig);
    int status = reaper.wait_exit(daemon, ms);
    if (status != -1) daemon = -1;
    return status;
  }
  static bool exited_with(int status, int code) {
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
  }

  std::string out_path() const { return root.root() + "/webd.out"; }
  std::string err_path() const { return root.root() + "/webd.err"; }
  std::string out() const { return sbxtest::read_file(out_path()); }
  std::string err() const { return sbxtest::read_file(err_path()); }
  std::string startup_log() const { return sbxtest::read_file(agent_dir + "/sysgen/webagent.log"); }

  // The "/webagent" entry of the extension files in the configuration base.
  bool read_registration(wssvc::WBSOIsapiReference *out) {
    std::string base = root.suite() + "/var/spool/veltra/wbem";
    std::error_code ec;
    for (const auto &f : fs::directory_iterator(base, ec)) {
      std::string name = f.path().filename().string();
      if (name.rfind("EX", 0) != 0 || f.path().extension() != ".CFG") continue;
      std::string bytes = sbxtest::read_file(f.path().string());
      size_t offset = 0;
      wssvc::WBSOIsapiReference e;
      while (wssvc::ex_image_next(bytes.data(), bytes.size(), &offset, {&pool_root, &pool_group},
                                  &e) == wssvc::ExRead::ENTRY) {
        if (std::string(e.Name) == "/webagent") {
          *out = e;
          return true;
        }
        wssvc::ex_free_lists(&e);
      }
    }
    return false;
  }

  sbxtest::TempRoot root;
  sbxtest::Reaper reaper;
  std::string agent_dir;
  std::string conf_dir = root.root() + "/snmp";
  std::string snmp_peer = "127.0.0.1:" + std::to_string(sbxtest::free_port(true));
  int port = 0;
  pid_t daemon = -1;
  uint32_t pool_root = 0, pool_group = wscore::POOL_NEW_GROUP;
};

TEST_F(Webd, StartsRegistersAndStopsOnSigterm) {
  root.write("suite/opt/veltra/webagent/sysgen/webagent.log", "an old line\n");
  // A component of another maker with a navigation file: the extension is shown.
  root.write("suite/opt/veltra/webagent/other.ini",
             "[AgentConfiguration]\nName=Other\nNavigationFile=other/nav.tpl\n");
  ASSERT_TRUE(exited_with(start({"-c", "0", "-z"}), 0)) << err();
  ASSERT_GT(daemon, 0);
  EXPECT_TRUE(watest::listening(port));
  EXPECT_EQ(missing_in_order(out(), {"process_command_line: inputflag_CacheTimeout = 0\n",
                                     "process_command_line: inputflag_Bypass = 888\n"}),
            "");
  EXPECT_NE(err().find("sbxwebd[" + std::to_string(daemon) + "]: Started Veltra Web Agent\n"),
            std::string::npos)
      << err();

  // The start-up log, emptied first: one line per ini file of the directory (the server's own
  // vltwbsd.ini aside), in the order the directory search finds them.
  std::string log = startup_log();
  EXPECT_EQ(log.find("an old line"), std::string::npos) << log;
  std::vector<std::string> added, expected;
  std::istringstream lines(log);
  for (std::string l; std::getline(lines, l);)
    if (l.rfind("Adding component ", 0) == 0) added.push_back(l.substr(17));
  for (const auto &f : fs::directory_iterator(agent_dir))
    if (f.path().extension() == ".ini" && f.path().filename() != "vltwbsd.ini")
      expected.push_back(agent_dir + "/" + f.path().filename().string());
  EXPECT_EQ(added, expected);  // directory_iterator reads the same directory order
  struct stat st {};
  ASSERT_EQ(stat((agent_dir + "/html_data").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  wscore::VltWbsoCallocMemory(&pool_root, &pool_group, 1, 1, "test", __LINE__);
  wssvc::WBSOIsapiReference e;
  ASSERT_TRUE(sbxtest::eventually([&] { return read_registration(&e); }));
  // One property per group of webagent.ini and the *.dgp files, then the end entry.
  EXPECT_EQ(e.Flags & wssvc::EXTENSION_HIDDEN, 0u);
  std::vector<std::string> properties;
  for (uint32_t i = 0; i + 1 < e.PropertiesCount; i++) properties.push_back(e.Properties[i].Name);
  EXPECT_EQ(properties,
            (std::vector<std::string>{"Default", "FileSystem", "Host", "Memory", "Threshold"}));
  EXPECT_EQ(e.Properties[e.PropertiesCount - 1].Size, 0u);
  wssvc::ex_free_lists(&e);

  // SIGUSR1 switches the trace lines on, and off again.
  kill(daemon, SIGUSR1);
  ASSERT_TRUE(sbxtest::eventually([&] { return out().find("ENABLED") != std::string::npos; }));
  kill(daemon, SIGUSR1);
  ASSERT_TRUE(sbxtest::eventually([&] { return out().find("DISABLED") != std::string::npos; }));
  EXPECT_EQ(missing_in_order(out(), {"do_toggle_displayfilename:  DisplayFilename ENABLED! \n",
                                     "do_toggle_displayfilename:  DisplayFilename DISABLED! \n"}),
            "");

  auto begun = std::chrono::steady_clock::now();
  int status = stop(SIGTERM, 6000);
  EXPECT_TRUE(exited_with(status, 0)) << status << err();
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(6));
  EXPECT_EQ(missing_in_order(err(), {"Terminating Veltra Web Agent...\n", "Done\n"}), "") << err();
  EXPECT_FALSE(watest::listening(port));
}

TEST_F(Webd, HiddenWithoutNavigationFilesAndASecondSigintChangesNothing) {
  for (const auto &f : fs::directory_iterator(agent_dir))
    if (f.path().extension() == ".ini" && f.path().filename() != "vltwbsd.ini" &&
        f.path().filename() != "webagent.ini")
      fs::remove(f.path());
  root.write("suite/opt/veltra/webagent/plain.ini", "[AgentConfiguration]\nName=Plain\n");
  ASSERT_TRUE(exited_with(start({}), 0)) << err();
  wscore::VltWbsoCallocMemory(&pool_root, &pool_group, 1, 1, "test", __LINE__);
  wssvc::WBSOIsapiReference e;
  ASSERT_TRUE(sbxtest::eventually([&] { return read_registration(&e); }));
  EXPECT_EQ(e.Flags & wssvc::EXTENSION_HIDDEN, wssvc::EXTENSION_HIDDEN);
  wssvc::ex_free_lists(&e);

  kill(daemon, SIGINT);
  EXPECT_TRUE(exited_with(stop(SIGINT, 6000), 0)) << err();
  std::string log = err();
  size_t first = log.find("Terminating Veltra Web Agent...");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("Terminating Veltra Web Agent...", first + 1), std::string::npos) << log;
}

TEST_F(Webd, UsageErrorsEndTheStartWithOne) {
  const std::vector<std::vector<std::string>> cases = {{"-x"},       {"-c"},     {"-c", "abc"},
                                                       {"-c", "5x"}, {"-c", ""}, {"-q", "-z"}};
  for (const auto &args : cases) {
    std::string shown = args.empty() ? "" : args[0] + (args.size() > 1 ? " " + args[1] : "");
    truncate(out_path().c_str(), 0);
    truncate(err_path().c_str(), 0);
    int status = start(args);
    EXPECT_TRUE(exited_with(status, 1)) << shown << " " << status;
    EXPECT_NE(err().find("Usage: webagent\n"), std::string::npos) << shown << err();
    EXPECT_EQ(daemon, -1) << shown;                                         // no process left
    EXPECT_EQ(out().find("inputflag_Bypass"), std::string::npos) << shown;  // not read on
    EXPECT_FALSE(watest::listening(port)) << shown;
  }
}

TEST_F(Webd, NoCommunityFailsTheStart) {
  community("# no community for the agent\nsyslocation lab\n");
  int status = start({});
  EXPECT_TRUE(exited_with(status, 1)) << status << err();
  EXPECT_NE(err().find("Failed to initialize WEB Agent.\n"), std::string::npos) << err();
  // The daemon ends too, and never listened.
  if (daemon > 0) {
    EXPECT_NE(reaper.wait_exit(daemon, 5000), -1);
  }
  daemon = -1;
  EXPECT_FALSE(watest::listening(port));
}

TEST_F(Webd, ATakenPortFailsTheStart) {
  rt::Fd holder = watest::hold_tcp_port(port);
  ASSERT_TRUE(holder.valid());
  int status = start({});
  EXPECT_TRUE(exited_with(status, 1)) << status << err();
  EXPECT_NE(err().find("Failed to start the Veltra HTTP server.\n"), std::string::npos) << err();
  // The shutdown thread still stops the agent in order.
  EXPECT_TRUE(sbxtest::eventually([&] { return err().find("Done\n") != std::string::npos; }));
}

TEST_F(Webd, AFragmentShowsTheExportedTagsWithTheCallersRights) {
  groups_for_anonymous();
  sbxtest::SnmpdFixture snmpd(root.root(), {"rwcommunity sbxtestrw 127.0.0.1", "sysName webd-probe",
                                            "sysDescr closed-descr"});
  ASSERT_TRUE(snmpd.start()) << snmpd.log();
  conf_dir = root.root() + "/snmpd";
  snmp_peer = snmpd.peer();
  // The agent copies the server's remote tags into the fragment's form file, which the server
  // renders while the page road still holds the page mutex.
  root.write("suite/opt/veltra/webagent/webagent/eng/probe.tpf",
             "open=<!./webagent/SNMPTags=sysName>;\n"
             "closed=<!./webagent/SNMPTags=sysDescr>;\n"
             "access=<!./webagent/SNMPTags=sysName.access&sysDescr.access>;\n"
             "unknown=<!./webagent/SNMPTags=nosuch>;\n"
             "<!./webagent/InstalledComponents>\nend\n");
  ASSERT_TRUE(exited_with(start({}), 0)) << err();

  std::string page = http_get(port, "/webagent/webagent/probe.tpf");
  ASSERT_EQ(page.rfind("HTTP/1.0 200 ", 0), 0u) << page;
  EXPECT_NE(page.find("open=webd-probe;"), std::string::npos) << page;
  EXPECT_NE(page.find("closed=;"), std::string::npos) << page;  // sysDescr: not for this caller
  EXPECT_EQ(page.find("closed-descr"), std::string::npos) << page;
  EXPECT_NE(page.find("access=12;"), std::string::npos) << page;
  EXPECT_NE(page.find("unknown=<B>Unknown Veltra Tag: nosuch</B>;"), std::string::npos) << page;
  EXPECT_NE(page.find("InstalledComponents=new Array;"), std::string::npos) << page;
  EXPECT_NE(page.find("'vlfoundation.ini','Foundation Agents'"), std::string::npos) << page;
  EXPECT_NE(page.find("end"), std::string::npos) << page;
  // A second page finds the session and the mutex as the first left them.
  EXPECT_NE(http_get(port, "/webagent/webagent/probe.tpf").find("webd-probe"), std::string::npos);
  EXPECT_TRUE(exited_with(stop(SIGTERM, 6000), 0)) << err();
}

}  // namespace
