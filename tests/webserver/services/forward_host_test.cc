// Two real server processes on one configuration base: the second owns "/dummy", and the first
// forwards its requests there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "tests/support/fixtures.h"
#include "tests/webserver/core/testhost.h"

namespace {

using wbsotest::connect_to;
using wbsotest::read_all;
using wbsotest::stat_value;

// Starts a host under root; its port, 0 when it reported none.
int start(sbxtest::TempRoot &root, sbxtest::Child *child, const std::string &name,
          const std::vector<std::string> &more) {
  std::string out = root.root() + "/" + name + ".out";
  int port = sbxtest::free_port(false);
  std::vector<std::string> args = {wbsotest::host_binary(), "-p", std::to_string(port), "-n", name};
  args.insert(args.end(), more.begin(), more.end());
  *child =
      sbxtest::Child(args, {"SBX_ROOT=" + root.suite()}, out, root.root() + "/" + name + ".err");
  int reported = 0;
  sbxtest::eventually([&] {
    if (!child->running()) return true;
    std::string text = sbxtest::read_file(out);
    size_t at = text.find("listening ");
    if (at == std::string::npos || text.find('\n', at) == std::string::npos) return false;
    reported = atoi(text.c_str() + at + 10);
    return true;
  });
  return reported;
}

std::string get(int port, const std::string &path, const std::string &headers = "") {
  int s = connect_to(port);
  if (s < 0) return "";
  std::string req = "GET " + path + " HTTP/1.0\r\nHost: localhost\r\n" + headers + "\r\n";
  std::string got;
  if (send(s, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size()))
    got = read_all(s, 10000);
  close(s);
  return got;
}

std::string body_of(const std::string &response) {
  size_t at = response.find("\r\n\r\n");
  return at == std::string::npos ? "" : response.substr(at + 4);
}

// The second process ("peer", owner of "/dummy") and the first ("main"), which has loaded the
// extensions the peer registered.
class ForwardHost : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_port = start(root, &peer, "peer", {"-u", "/dummy"});
    ASSERT_GT(peer_port, 0);
    main_port = start(root, &main, "main", {});
    ASSERT_GT(main_port, 0);
    // A configuration run of the main process loads the extensions the peer registered.
    ASSERT_NE(get(main_port, "/echo/reconfigure").find("200 OK"), std::string::npos);
  }

  sbxtest::TempRoot root{false};
  sbxtest::Child peer, main;
  int peer_port = 0, main_port = 0;
};

TEST_F(ForwardHost, ARequestForAnotherProcesssExtensionIsForwardedAndStreamedBack) {
  std::string echo = get(main_port, "/dummy/ecb?x=1",
                         "Veltra-WBEM-UserName: administrator\r\nFile-Redirect: Denied\r\n");
  ASSERT_NE(echo.find("200 OK"), std::string::npos) << echo;
  std::string seen = body_of(echo);
  EXPECT_NE(seen.find("\nquery x=1\npathinfo /dummy/ecb\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("HTTP_FILE_REDIRECT: Allowed"), std::string::npos) << seen;
  EXPECT_NE(seen.find("HTTP_VELTRA_HTTPSERVERVERSION: 0030070001"), std::string::npos) << seen;
  EXPECT_NE(seen.find("HTTP_VELTRA_WBEM_USERNAME: anonymous"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\nvar.HTTP_COOKIE Veltra-WBSD="), std::string::npos) << seen;
  EXPECT_EQ(seen.find("administrator"), std::string::npos) << "the browser's claim stays behind";
  EXPECT_EQ(seen.find("Denied"), std::string::npos);
  size_t cookie = seen.find("HTTP_COOKIE: Veltra-WBSD=");
  ASSERT_NE(cookie, std::string::npos) << seen;
  EXPECT_EQ(seen.substr(cookie + 13 + 32, 4), "0003") << "a forwarded-request cookie";

  std::string big = get(main_port, "/dummy/big");
  std::string expected(1 << 20, '\0');
  for (size_t i = 0; i < expected.size(); i++) expected[i] = static_cast<char>(i * 131 % 251);
  std::string got = body_of(big);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "byte for byte";

  peer.stop(SIGKILL);
  std::string offline = get(main_port, "/dummy/ecb");
  EXPECT_EQ(offline.rfind("HTTP/1.0 503", 0), 0u) << offline;
  main.stop(SIGTERM);
}

// The second process dies while it works on a forwarded request: that request gets 503, and the
// first process serves on, its own pages and further forwards alike.
TEST_F(ForwardHost, ASecondProcessKilledMidRequestGives503AndTheFirstServesOn) {
  ASSERT_NE(get(main_port, "/dummy/ecb").find("200 OK"), std::string::npos);

  std::string cut;
  std::thread slow([&] { cut = get(main_port, "/dummy/slow?30000"); });
  // The peer works on it once it counts two requests: the slow one and this question.
  bool working = sbxtest::eventually(
      [&] { return stat_value(get(peer_port, "/dummy/stats"), "active") >= 2; }, 20000);
  peer.stop(SIGKILL);
  slow.join();
  ASSERT_TRUE(working);
  EXPECT_EQ(cut.rfind("HTTP/1.0 503", 0), 0u) << cut;

  EXPECT_NE(get(main_port, "/echo/ecb").find("200 OK"), std::string::npos);
  EXPECT_EQ(get(main_port, "/dummy/ecb").rfind("HTTP/1.0 503", 0), 0u);
  // The threads of the answered requests end a moment after their answers.
  EXPECT_TRUE(sbxtest::eventually(
      [&] { return stat_value(get(main_port, "/echo/stats"), "active") == 1; }, 5000))
      << "no request left behind";
  EXPECT_EQ(main.stop(SIGTERM), 0);
}

}  // namespace
