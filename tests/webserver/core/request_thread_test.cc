/*
 * Starts a real server in the test process with one registered extension and puts that extension's
 * page on the server's hold list. The client's request is answered and its connection closed, yet
 * the count of active requests stays above zero until the list is emptied. The list and the count
 * are shared with the server's threads, so the test touches both under CS_SERVER.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tests/webserver/core/testhost.h"
#include "webserver/core/connection.h"
#include "webserver/core/isapi.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_startup.h"
#include "webserver/services/registry.h"

namespace wscore {
namespace {

uint32_t answer(IsapiECB *ecb) {
  static const char RESPONSE[] = "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nok\n";
  // sizeof counts the terminating zero, which must not go out: Content-Length announces just the
  // three bytes of "ok" and the newline.
  uint32_t n = sizeof RESPONSE - 1;
  ecb->WriteClient(ecb->ConnID, RESPONSE, &n, 0);
  return 1;
}

// True when the peer has closed the connection within ms.
bool closed_within(int s, int ms) {
  char buf[256];
  pollfd p{s, POLLIN, 0};
  while (poll(&p, 1, ms) > 0) {
    ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) return true;
  }
  return false;
}

TEST(RequestThread, HeldUrlKeepsTheRequestThreadUntilReleased) {
  sbxtest::TempRoot root;
  WBSOStartupConfig cfg{};
  cfg.Size.set(STARTUP_CONFIG_SIZE);
  snprintf(cfg.Name, sizeof cfg.Name, "held");
  int port = sbxtest::free_port(false);
  cfg.Port.set(static_cast<uint16_t>(port));
  WBSOServer *server = nullptr;
  ASSERT_EQ(WBSOStartupHTTPServer(&cfg, &server), 0);
  wssvc::WBSOIsapiExtension held{};
  held.Size = sizeof held;
  snprintf(held.Name, sizeof held.Name, "/held");
  held.HttpExtensionProc = answer;
  ASSERT_EQ(wssvc::WBSORegisterIsapiExtension(server, &held), 0);
  // Capitals here and lower case in the request: the match has to ignore case. The node is on the
  // stack, so the list must drop it before the test ends.
  HoldListNode node{nullptr, "/HELD/page"};
  {
    SectionLock lock(CS_SERVER, "test", __LINE__);
    server->TransactionQueue = &node;
  }
  int s = wbsotest::connect_to(port);
  ASSERT_GE(s, 0);
  const char req[] = "GET /held/page HTTP/1.0\r\n\r\n";
  ASSERT_EQ(send(s, req, sizeof req - 1, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof req - 1));
  // Answered and closed, as every request with a method; the thread stays while the URL is held.
  EXPECT_TRUE(closed_within(s, 3000));
  auto active = [&] {
    SectionLock lock(CS_SERVER, "test", __LINE__);
    return server->ActiveRequests;
  };
  // This wait is meant to fail: a zero count within 1.5 s would mean that the thread left too
  // early.
  EXPECT_FALSE(sbxtest::eventually([&] { return active() == 0; }, 1500));
  {
    SectionLock lock(CS_SERVER, "test", __LINE__);
    server->TransactionQueue = nullptr;
  }
  EXPECT_TRUE(sbxtest::eventually([&] { return active() == 0; }, 3000));
  close(s);
  WBSOShutdownHTTPServer(server);
}

}  // namespace
}  // namespace wscore
