/*
 * Checks the socket wrappers against real loopback sockets. The error tests feed errno values, set
 * by hand or left by a failed call, through the translation that turns benign codes into zero. The
 * probe tests run on a fixture whose zeroed startup configuration and server record are new for
 * each test, so one may change address and flags without touching the next. Listeners opened here
 * are closed by the test that opened them.
 */
#include "webserver/core/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "tests/webserver/core/support.h"
#include "webserver/core/probe.h"
#include "webserver/core/server.h"

namespace {

using namespace wscore;

sockaddr_in loopback(int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sa;
}

int listener(int port) {
  int s = OSSocket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa = loopback(port);
  EXPECT_EQ(OSBind(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
  EXPECT_EQ(listen(s, 5), 0);
  return s;
}

TEST(SocketErrors, ErrorTurnsBenignValuesIntoZero) {
  sbxtest::TempRoot tr;
  std::string path = wscoretest::open_debug_file(tr);
  wscoretest::set_categories(DEBUG_SOCKET | DEBUG_PORT);
  struct Case {
    int err, result;
  } cases[] = {
      {ENOENT, 0},           {EINVAL, 0},    {EMFILE, 0},          {EPROTO, 0},
      {ECONNRESET, 0},       {EBADF, EBADF}, {ENOTSOCK, ENOTSOCK}, {EADDRINUSE, EADDRINUSE},
      {ETIMEDOUT, ETIMEDOUT}};
  for (const Case &c : cases) {
    // Error takes no code, it reads errno, so the value is set directly before the call.
    errno = c.err;
    EXPECT_EQ(Error("accept"), c.result) << c.err;
  }
  std::string text = wscoretest::debug_text(path);
  // Benign values are written twice (socket and port categories), the others once.
  std::string reset = "Error: Function 'accept' failure(104)\n";
  // The numbers are Linux's errno values: 104 is ECONNRESET, 9 is EBADF.
  std::string bad = "Error: Function 'accept' failure(9)\n";
  EXPECT_NE(text.find(reset + reset), std::string::npos);
  EXPECT_NE(text.find(bad), std::string::npos);
  EXPECT_EQ(text.find(bad + bad), std::string::npos);
}

TEST(SocketErrors, RealFailuresKeepTheirNumbers) {
  // accept on a descriptor that is not a socket.
  int fd = open("/dev/null", O_RDONLY);
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  EXPECT_EQ(accept(fd, reinterpret_cast<sockaddr *>(&sa), &len), -1);
  // Must follow the failed call at once, since another library call in between could overwrite
  // errno.
  EXPECT_EQ(Error("accept"), ENOTSOCK);
  close(fd);
  // bind on a port that a listening socket owns (SO_REUSEADDR does not share a listener).
  int port = sbxtest::free_port(false);
  int s1 = listener(port);
  int s2 = OSSocket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in b = loopback(port);
  EXPECT_NE(OSBind(s2, reinterpret_cast<sockaddr *>(&b), sizeof b), 0);
  EXPECT_EQ(Error("bind"), EADDRINUSE);
  closesocket(s2);
  closesocket(s1);
}

TEST(SocketErrors, ReceiveErrorHandlerKeepsOnlyBadDescriptor) {
  for (int e : {EBADF, ECONNRESET, EAGAIN, 0}) {
    // The handler gets the code by pointer and both returns and stores the result, so each value
    // needs a writable copy.
    int v = e;
    EXPECT_EQ(OSSocketErrorHandler(&v), e == EBADF ? EBADF : 0);
    EXPECT_EQ(v, e == EBADF ? EBADF : 0);
  }
}

TEST(Sockets, StartupIgnoresSigpipeAndCloseSocketToleratesNone) {
  EXPECT_EQ(OSStartupSockets(), 0);
  struct sigaction sa {};
  sigaction(SIGPIPE, nullptr, &sa);
  EXPECT_EQ(sa.sa_handler, SIG_IGN);
  closesocket(-1);
  EXPECT_EQ(OSCleanupSockets(), 0);
}

TEST(Sockets, SendAndReceiveOverLoopback) {
  int port = sbxtest::free_port(false);
  int l = listener(port);
  int c = OSSocket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa = loopback(port);
  // The kernel finishes the handshake from the listen backlog, so connect returns before accept is
  // called and one thread can play both ends.
  ASSERT_EQ(OSConnect(c, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
  int a = accept(l, nullptr, nullptr);
  ASSERT_GE(a, 0);
  EXPECT_EQ(OSSend(c, "GET /", 5, 0), 5);
  // Zeroed, so that the 5 received bytes are followed by a NUL for the string comparison.
  char buf[8] = {};
  EXPECT_EQ(OSReceive(a, buf, sizeof buf, 0), 5);
  EXPECT_STREQ(buf, "GET /");
  closesocket(a);
  closesocket(c);
  closesocket(l);
}

TEST(Sockets, HostNameIsTheNodeNameCut) {
  struct utsname un;
  uname(&un);
  char buf[256];
  EXPECT_STREQ(OSGetHostName(buf, sizeof buf), un.nodename);
  // Room for two characters and the NUL: a node name "alpha" comes back as "al", a one-letter name
  // whole.
  char small[3];
  EXPECT_EQ(std::strlen(OSGetHostName(small, sizeof small)),
            std::min<size_t>(2, std::strlen(un.nodename)));
}

class Probes : public ::testing::Test {
 protected:
  Probes() {
    std::memset(&config_, 0, sizeof config_);
    config_.Size.set(sizeof config_);
    server_.StartupConfig = &config_;
    // Zero is a valid descriptor, so the record has to say -1 for no socket.
    server_.ListenSocket = -1;
  }
  WBSOStartupConfig config_;
  WBSOServer server_{};
};

TEST_F(Probes, PortBoundAndListening) {
  int port = sbxtest::free_port(false);
  EXPECT_EQ(VltWbsoIsPortBound(port, &server_), 0);
  EXPECT_EQ(AreWeListening(port, &server_), 0);  // refused
  int l = listener(port);
  EXPECT_NE(OSIsPortBoundHook(port, &server_), 0);
  EXPECT_EQ(OSAreWeListeningHook(port, &server_), 1);
  // Without a server record the answer is 0 even though the listener is still up.
  EXPECT_EQ(AreWeListening(port, nullptr), 0);
  closesocket(l);
}

TEST_F(Probes, ConfiguredAddressIsUsedWithItsFlag) {
  int port = sbxtest::free_port(false);
  int l = listener(port);  // on 127.0.0.1 only
  config_.Flags.set(STARTUP_USE_ADDRESS);
  std::snprintf(config_.Address, sizeof config_.Address, "127.0.0.2");
  EXPECT_EQ(AreWeListening(port, &server_), 0);  // nobody listens on 127.0.0.2
  EXPECT_EQ(VltWbsoIsPortBound(port, &server_), 0);
  std::snprintf(config_.Address, sizeof config_.Address, "127.0.0.1");
  EXPECT_EQ(AreWeListening(port, &server_), 1);
  closesocket(l);
}

TEST_F(Probes, NetworkUpReturnsOnceASocketCanBeMade) {
  sbxtest::TempRoot tr;
  std::string path = wscoretest::open_debug_file(tr);
  wscoretest::set_categories(DEBUG_PORT);
  WaitTillNetworkUp(&server_);
  EXPECT_NE(wscoretest::debug_text(path).find("]: ok\n"), std::string::npos);
}

}  // namespace
