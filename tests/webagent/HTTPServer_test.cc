// The web server inside the agent: the start-up record, the registration of "/webagent" with
// its properties, the exported tags, the published handle and a start that fails.
#include "webagent/HTTPServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "runtime/fd.h"
#include "tests/support/fixtures.h"
#include "tests/webagent/tcp_port.h"
#include "webagent/Component.h"
#include "webagent/DataGroup.h"
#include "webserver/core/server.h"
#include "webserver/core/server_startup.h"
#include "webserver/services/exported_tags.h"
#include "webserver/services/registry.h"

namespace {

using wa::DataGroup;

// No test here sends a page request, so this handler only fills its place in the callbacks handed
// to the server.
uint32_t no_request(wscore::IsapiECB *) { return 4; }
// Counts over the whole process, as SetUp does not reset it. The registration test is the first to
// start a server and so expects exactly 1.
int terminated = 0;
int on_terminate(uint32_t) { return ++terminated; }

class HttpServerHookup : public ::testing::Test {
 protected:
  // The port travels through the environment because the start-up record reads SBX_WEB_PORT. It
  // has to be set before start() builds the server.
  void SetUp() override {
    port = sbxtest::free_port(false);
    setenv("SBX_WEB_PORT", std::to_string(port).c_str(), 1);
    agent_root = root.suite() + "/opt/veltra";
    sbxtest::mkdirs(agent_root + "/webagent");
  }
  // Groups and components outlive the fixture. A group left behind would show up as an extra
  // property in the next test's registration.
  void TearDown() override {
    unsetenv("SBX_WEB_PORT");
    DataGroup::DeleteAll();
    wa::Component::DeleteAll();
  }

  // Runs the constructor on its own thread, as the daemon's main thread would; once it has
  // called back, takes the published server as the shutdown thread does.
  wscore::WBSOServer *start() {
    // The constructor blocks until the server is told to shut down, so calling it on the test's
    // own thread would hang the test.
    thread = std::thread([this] {
      wa::HTTPServer server(agent_root, {nullptr, no_request, on_terminate}, [this](bool r) {
        // Stored before "called", so whoever sees "called" set also reads the final result.
        running = r;
        called = true;
      });
      returned = true;
    });
    // EXPECT and not ASSERT, since a gtest ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(sbxtest::eventually([this] { return called.load(); }, 20000));
    return wa::TakePublishedServer();
  }
  void stop(wscore::WBSOServer *server) {
    // The signal lets the blocked constructor return, so it must come before the join. The server
    // is taken down only after that thread has ended.
    wscore::WBSOSignalShutdown(server);
    thread.join();
    EXPECT_TRUE(returned);
    wscore::WBSOShutdownHTTPServer(server);
  }

  sbxtest::TempRoot root;
  std::string agent_root;
  int port = 0;
  // Must be joined before the fixture goes, by stop() or directly, because destroying a joinable
  // std::thread ends the process.
  std::thread thread;
  std::atomic<bool> called{false}, running{false}, returned{false};
};

TEST(StartupRecord, TheAgentsFieldsAndThePortSetting) {
  unsetenv("SBX_WEB_PORT");
  wscore::WBSOStartupConfig c;
  // A non-zero fill, so the zero checks below prove that the fields were written and not just left
  // alone.
  memset(&c, 0x55, sizeof c);
  wa::FillStartupRecord("/r/opt/veltra", c);
  EXPECT_EQ(c.Size.get(), 1579u);
  EXPECT_EQ(c.Flags.get(), 2u);
  EXPECT_STREQ(c.Name, "Veltra SNMP Web Agent");
  EXPECT_STREQ(c.ExtensionBase, "/r/opt/veltra/webagent");
  EXPECT_EQ(c.Port.get(), 0u);
  EXPECT_EQ(c.ConfigBase[0], 0);
  EXPECT_EQ(c.HostName[0], 0);

  struct Case {
    const char *setting;
    uint32_t flags;
    uint16_t port;
  } cases[] = {{"2401", 0, 2401}, {"0", 2, 0}, {"70000", 2, 0}, {"12ab", 2, 0}, {"", 2, 0}};
  for (const Case &k : cases) {
    setenv("SBX_WEB_PORT", k.setting, 1);
    wa::FillStartupRecord("/r", c);
    EXPECT_EQ(c.Flags.get(), k.flags) << k.setting;
    EXPECT_EQ(c.Port.get(), k.port) << k.setting;
  }
  unsetenv("SBX_WEB_PORT");
}

TEST_F(HttpServerHookup, RegistersOnePropertyPerGroupAndExportsTheTags) {
  // Created out of order on purpose: the properties are expected sorted by name, with the two
  // numbers as read and write access.
  DataGroup::Create("Host", 2, 3);
  DataGroup::Create("Memory", 1, 0);
  DataGroup::Create("Default", 2, 0);
  wa::Component::Add({"vlfoundation.ini", "Foundation"});  // no navigation file
  wscore::WBSOServer *server = start();
  ASSERT_NE(server, nullptr);
  EXPECT_TRUE(running);
  EXPECT_FALSE(returned);  // the main thread waits inside the constructor

  wssvc::WBSOIsapiReference *e = wssvc::FindIsapiForUrl(server, "/webagent/x.tpl");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->Name, "/webagent");
  EXPECT_EQ(e->Flags & wssvc::EXTENSION_HIDDEN, wssvc::EXTENSION_HIDDEN);
  ASSERT_EQ(e->DescriptionCount, 2u);
  EXPECT_STREQ(e->Description[0].Language, "ENG");
  EXPECT_EQ(e->Description[1].Size, 0u);
  // Three groups and a closing entry of size 0.
  ASSERT_EQ(e->PropertiesCount, 4u);
  const char *names[] = {"Default", "Host", "Memory"};
  uint32_t reads[] = {2, 2, 1}, writes[] = {0, 3, 0};
  for (int i = 0; i < 3; i++) {
    EXPECT_STREQ(e->Properties[i].Name, names[i]);
    EXPECT_EQ(e->Properties[i].ReadAccess, reads[i]);
    EXPECT_EQ(e->Properties[i].WriteAccess, writes[i]);
    EXPECT_STREQ(e->Properties[i].Description[0].Content, "SNMP Web Agent Data Group");
  }
  EXPECT_EQ(e->Properties[3].Size, 0u);

  wssvc::WBSOHtmlTag row{};
  EXPECT_TRUE(wssvc::find_exported_tag(server, "/webagent", "InstalledComponents", &row));
  EXPECT_TRUE(wssvc::find_exported_tag(server, "/webagent", "SNMPTags", &row));
  EXPECT_EQ(wa::TakePublishedServer(), nullptr);  // taken once
  stop(server);
  EXPECT_EQ(terminated, 1);
}

TEST_F(HttpServerHookup, ShownWithANavigationFileAndWithoutGroups) {
  wa::Component::Add({"a.ini", "A", "", "", "", "", "", "anav.htm"});
  wscore::WBSOServer *server = start();
  ASSERT_NE(server, nullptr);
  wssvc::WBSOIsapiReference *e = wssvc::FindIsapiForUrl(server, "/webagent/x.tpl");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Flags & wssvc::EXTENSION_HIDDEN, 0u);
  ASSERT_EQ(e->PropertiesCount, 1u);
  EXPECT_EQ(e->Properties[0].Size, 0u);
  stop(server);
}

TEST_F(HttpServerHookup, ATakenPortEndsTheConstructionAtOnce) {
  // Held until the test ends, so the server cannot bind the port it was given.
  rt::Fd holder = watest::hold_tcp_port(port);
  ASSERT_TRUE(holder.valid());
  wscore::WBSOServer *server = start();
  // There is no server to signal after a failed start, so stop() cannot be used.
  thread.join();
  EXPECT_EQ(server, nullptr);
  EXPECT_FALSE(running);
  EXPECT_TRUE(returned);
}

}  // namespace
