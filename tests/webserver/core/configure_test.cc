/*
 * Checks how the server changes ports and the helpers behind it. The Reconnection tests run a host
 * process, ask it over HTTP to reconnect and watch both ports from outside. The fixture tests call
 * the helpers directly on a bare WBSOServer with no listening socket, covering extension records,
 * the process list and the proxy check.
 */
#include "webserver/core/configure.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

#include "tests/webserver/core/testhost.h"
#include "webserver/core/pool.h"
#include "webserver/core/server.h"
#include "webserver/services/registry.h"

namespace wscore {
namespace {

TEST(Reconnection, ReconnectResultMovesTheServerToItsNextPort) {
  int first = sbxtest::free_port(false);
  int next = sbxtest::free_port(false);
  wbsotest::Host h =
      wbsotest::start_host({"-f", "0", "-p", std::to_string(first), "-s", std::to_string(next),
                            "-e", std::to_string(next), "-d", "<i>"});
  ASSERT_EQ(h.port, first);
  EXPECT_NE(wbsotest::http_get(first, "/echo/reconnect").find("200 OK"), std::string::npos);
  // The scheduler posts the reconnection; the accept thread listens again on the next port.
  EXPECT_TRUE(sbxtest::eventually(
      [&] { return wbsotest::http_get(next, "/echo/moved").find("200 OK") != std::string::npos; }));
  EXPECT_EQ(wbsotest::stat_value(wbsotest::http_get(next, "/echo/stats"), "port"), next);
  EXPECT_EQ(wbsotest::connect_to(first), -1);
  EXPECT_TRUE(h.child.running());
}

TEST(Reconnection, ANextPortThatIsHeldIsRetriedQuietlyUntilItFrees) {
  int first = sbxtest::free_port(false);
  int next = sbxtest::free_port(false);
  wbsotest::Host h = wbsotest::start_host({"-f", "0", "-p", std::to_string(first), "-s",
                                           std::to_string(next), "-e", std::to_string(next)});
  ASSERT_EQ(h.port, first);
  // Taken before the reconnect request, so the server finds its next port in use from its first
  // try.
  int held = wbsotest::hold_port(next);
  ASSERT_GE(held, 0);
  EXPECT_NE(wbsotest::http_get(first, "/echo/reconnect").find("200 OK"), std::string::npos);
  // The scheduler's next pass closes the first port.
  ASSERT_TRUE(sbxtest::eventually([&] {
    // A refused connection is the sign that the port closed; a probe that still gets through is
    // closed again, so that retries pile up no sockets.
    int s = wbsotest::connect_to(first);
    if (s < 0) return true;
    close(s);
    return false;
  }));
  std::string stat_path = "/proc/" + std::to_string(h.child.pid()) + "/stat";
  // Sums fields 14 and 15 of the stat line, user and system time in clock ticks. The process name
  // in field 2 may hold blanks or parentheses, so reading starts two characters after the last
  // ')', at field 3, which is why i starts at 3.
  auto ticks = [&] {
    std::string st = sbxtest::read_file(stat_path);
    std::istringstream in(st.substr(st.rfind(')') + 2));
    std::string f;
    long total = 0;
    for (int i = 3; in >> f && i <= 15; i++)
      if (i >= 14) total += atol(f.c_str());
    return total;
  };
  long before = ticks();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  // At 100 ticks per second this allows fewer than 20 ticks, a fifth of the second slept.
  EXPECT_LT(ticks() - before, sysconf(_SC_CLK_TCK) / 5);  // no busy loop while the port is lost
  close(held);
  EXPECT_TRUE(sbxtest::eventually(
      [&] { return wbsotest::http_get(next, "/echo/moved").find("200 OK") != std::string::npos; }));
}

// A zeroed server with just the members set that the helpers need. Whatever they allocate from its
// pools is freed in the destructor, so a test releases nothing itself.
struct ConfigureFixture : ::testing::Test {
  WBSOStartupConfig cfg{};
  WBSOServer server{};
  ConfigureFixture() {
    server.StartupConfig = &cfg;
    server.PoolGroup = POOL_NEW_GROUP;
    server.HostNetIp = htonl(INADDR_LOOPBACK);
    // Zero would be a valid descriptor, so no socket has to be -1.
    server.ListenSocket = -1;
  }
  ~ConfigureFixture() override { VltWbsoFreePools(server.PoolRoot, "test", __LINE__); }
};

// Each record takes the server's port at the time it is registered: /a gets 49400 and /b 49401.
// Moving from 49400 to 2301 must therefore change /a alone.
TEST_F(ConfigureFixture, UpdateIsapiPortRewritesTheRecordsOfTheOldPort) {
  server.Port = 49400;
  wssvc::WBSOIsapiExtension x{};
  x.Size = sizeof x;
  snprintf(x.Name, sizeof x.Name, "/a");
  ASSERT_EQ(wssvc::WBSORegisterIsapiExtension(&server, &x), 0);
  server.Port = 49401;
  snprintf(x.Name, sizeof x.Name, "/b");
  ASSERT_EQ(wssvc::WBSORegisterIsapiExtension(&server, &x), 0);
  server.Port = 2301;
  UpdateIsapiPort(&server, 49400);
  wssvc::WBSOIsapiReference *a = server.Extensions, *b = a->Next;
  EXPECT_STREQ(a->Redirect, "/Proxy/127_0_0_1/2301");
  EXPECT_STREQ(a->HostInetPort, "2301");
  EXPECT_STREQ(b->Redirect, "/Proxy/127_0_0_1/49401");
  UpdateIsapiPort(&server, 0);  // old port 0: every record
  EXPECT_STREQ(b->Redirect, "/Proxy/127_0_0_1/2301");
  EXPECT_STREQ(b->HostInetPort, "2301");
}

TEST_F(ConfigureFixture, ProcessListKeepsFileOrder) {
  ProcessListNode *list = nullptr;
  uint8_t record[PROCESS_RECORD_SIZE] = {};
  // The same buffer is refilled for the second name, so the list has to keep its own copy of each
  // record for "first" to be read back.
  for (const char *name : {"first", "second"}) {
    memset(record, 0, sizeof record);
    memcpy(record + 4, name, strlen(name));
    PushExtensionForProxy(&server.PoolRoot, &server.PoolGroup, &list, record);
  }
  // Null asks for the first record; passing the record just returned gives the one after it, and
  // null comes back past the last.
  const uint8_t *r = PopExtensionForProxy(&list, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char *>(r + 4), "first");
  r = PopExtensionForProxy(&list, r);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char *>(r + 4), "second");
  EXPECT_EQ(PopExtensionForProxy(&list, r), nullptr);
}

TEST_F(ConfigureFixture, VerificationOfAFreePortIsZero) {
  EXPECT_EQ(VerifyProxyServer(&server, 0, nullptr), 0u);  // no port yet
  EXPECT_EQ(VerifyProxyServer(&server, static_cast<uint32_t>(sbxtest::free_port(false)), "x"), 0u);
}

}  // namespace
}  // namespace wscore
