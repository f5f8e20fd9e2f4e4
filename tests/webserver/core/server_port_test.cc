/*
 * Checks how the server picks its port and opens its listening socket. NextServerPort makes one
 * step per call: it writes the next candidate to the server's port word and returns 1, or returns
 * 0 when the walk is over. Its tests need only a filled-in record and no socket. The ConnectPort
 * tests occupy real ports and then look at what the listening socket was bound to, or whether
 * clients can queue on it.
 */
#include "webserver/core/server_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "tests/webserver/core/testhost.h"
#include "webserver/core/server.h"

namespace wscore {
namespace {

// The server record points at cfg in the same object, so a copy of the fixture would still refer
// to the original's configuration.
struct PortFixture {
  WBSOStartupConfig cfg{};
  WBSOServer server{};

  // A port or range of 0 leaves the choice to the defaults set in server. The last argument is the
  // port word the first call finds: 0 for a fresh walk, or a port together with PORT_KEEP or
  // PORT_MOVE.
  PortFixture(uint32_t flags, uint16_t port, uint16_t start, uint16_t end, uint32_t word) {
    cfg.Size.set(STARTUP_CONFIG_SIZE);
    cfg.Flags.set(flags);
    cfg.Port.set(port);
    cfg.RangeStart.set(start);
    cfg.RangeEnd.set(end);
    server.StartupConfig = &cfg;
    server.WBEMPort = WBEM_PORT;
    server.FirstRangeStart = FIRST_RANGE_START;
    server.FirstRangeEnd = FIRST_RANGE_END;
    server.SecondRangeStart = SECOND_RANGE_START;
    server.SecondRangeEnd = SECOND_RANGE_END;
    server.ListenSocket = -1;
    server.Port = word;
  }
};

// The end of a walk leaves the last port in the word: {30001, 1} is followed by {30001, 0}.
struct Step {
  uint32_t word;  // port word after the call
  int result;
};

struct WalkCase {
  const char *name;
  uint32_t flags;
  uint16_t port, start, end;
  uint32_t initial_word;
  std::vector<Step> steps;  // successive calls, each after a failed bind of the port
};

TEST(NextServerPort, WalkSequences) {
  // The request bits are gone after the first call, so the expected words are plain ports. With
  // 49401 | PORT_MOVE the walk starts over at 2301, goes on to 49400 and returns 0 on reaching
  // 49401, the port it came from.
  const std::vector<WalkCase> cases = {
      {"defaults take 2301 then walk the first range",
       0,
       0,
       0,
       0,
       0,
       {{2301, 1}, {49400, 1}, {49401, 1}, {49402, 1}}},
      {"primary-first flag with a range of its own",
       STARTUP_PRIMARY_PORT,
       0,
       30000,
       30001,
       0,
       {{2301, 1}, {30000, 1}, {30001, 1}, {30001, 0}}},
      {"second range never tries 2301",
       STARTUP_SECOND_RANGE | STARTUP_PRIMARY_PORT,
       0,
       0,
       0,
       0,
       {{49501, 1}, {49502, 1}}},
      {"explicit port then its range then the end",
       0,
       30010,
       30020,
       30021,
       0,
       {{30010, 1}, {30020, 1}, {30021, 1}, {30021, 0}}},
      {"a kept port inside the range stays", 0, 0, 0, 0, 49405 | PORT_KEEP, {{49405, 1}}},
      {"a kept port outside falls back to the preferred port",
       0,
       0,
       0,
       0,
       49700 | PORT_KEEP,
       {{2301, 1}}},
      {"a move starts over and ends where it left",
       0,
       0,
       0,
       0,
       49401 | PORT_MOVE,
       {{2301, 1}, {49400, 1}, {49401, 0}}},
  };
  for (const WalkCase &c : cases) {
    SCOPED_TRACE(c.name);
    PortFixture f(c.flags, c.port, c.start, c.end, c.initial_word);
    for (size_t i = 0; i < c.steps.size(); i++) {
      SCOPED_TRACE(i);
      int r = NextServerPort(&f.server);
      EXPECT_EQ(f.server.Port, c.steps[i].word);
      EXPECT_EQ(r, c.steps[i].result);
    }
  }
}

TEST(NextServerPort, DefaultWalkEndsAfterTheFirstRange) {
  PortFixture f(0, 0, 0, 0, 0);
  std::vector<uint32_t> ports;
  while (NextServerPort(&f.server)) ports.push_back(f.server.Port);
  // The primary port and then 49400 to 49500 with both ends: 1 + 101 = 102.
  ASSERT_EQ(ports.size(), 102u);
  EXPECT_EQ(ports.front(), 2301u);
  EXPECT_EQ(ports[1], 49400u);
  EXPECT_EQ(ports.back(), 49500u);
}

TEST(NextServerPort, SecondRangeWalkEndsAt49600) {
  PortFixture f(STARTUP_SECOND_RANGE, 0, 0, 0, 0);
  std::vector<uint32_t> ports;
  while (NextServerPort(&f.server)) ports.push_back(f.server.Port);
  // 49501 to 49600 with both ends are 100 ports, and 2301 is not among them.
  ASSERT_EQ(ports.size(), 100u);
  EXPECT_EQ(ports.front(), 49501u);
  EXPECT_EQ(ports.back(), 49600u);
}

// The port in host byte order, 0 for a socket that is not bound, or -1 when the address can't be
// read.
int bound_port(int s) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  if (getsockname(s, reinterpret_cast<sockaddr *>(&a), &n) != 0) return -1;
  return ntohs(a.sin_port);
}

TEST(ConnectPort, SkipsAHeldPortAndListensOnTheNext) {
  int held_port = sbxtest::free_port(false);
  int held = wbsotest::hold_port(held_port);
  ASSERT_GE(held, 0);
  // Picked while held_port is occupied, so that the two numbers differ. The range is this one
  // port, which leaves the walk exactly two candidates.
  int next = sbxtest::free_port(false);
  PortFixture f(0, static_cast<uint16_t>(held_port), static_cast<uint16_t>(next),
                static_cast<uint16_t>(next), 0);
  EXPECT_EQ(ConnectPort(&f.server), 0);
  ASSERT_GE(f.server.ListenSocket, 0);
  EXPECT_EQ(bound_port(f.server.ListenSocket), next);
  EXPECT_EQ(f.server.Port, static_cast<uint32_t>(next));
  EXPECT_TRUE(f.server.Flags & SERVER_LISTENING);
  close(f.server.ListenSocket);
  close(held);
}

TEST(ConnectPort, NoFreePortGivesTheBindErrorAndAnUnboundSocket) {
  int p = sbxtest::free_port(false);
  int held = wbsotest::hold_port(p);
  ASSERT_GE(held, 0);
  PortFixture f(0, static_cast<uint16_t>(p), 0, 0, 0);
  // A preferred port with no range: the range is that port alone.
  f.cfg.RangeStart.set(static_cast<uint16_t>(p));
  f.cfg.RangeEnd.set(static_cast<uint16_t>(p));
  EXPECT_EQ(ConnectPort(&f.server), EADDRINUSE);
  // The socket exists even after the failure, so it is still there to be closed; port 0 shows that
  // no bind succeeded.
  ASSERT_GE(f.server.ListenSocket, 0);
  EXPECT_EQ(bound_port(f.server.ListenSocket), 0);
  close(f.server.ListenSocket);
  close(held);
}

// Fifty clients that connect at once while nobody accepts yet all complete their handshake:
// the listen queue holds them instead of dropping SYNs, which would leave each client waiting
// a retransmit timeout of a second or more.
TEST(ConnectPort, QueuesFiftyConnectsBeforeTheFirstAccept) {
  int port = sbxtest::free_port(false);
  PortFixture f(0, static_cast<uint16_t>(port), static_cast<uint16_t>(port),
                static_cast<uint16_t>(port), 0);
  ASSERT_EQ(ConnectPort(&f.server), 0);
  ASSERT_GE(f.server.ListenSocket, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<pollfd> clients;
  for (int i = 0; i < 50; i++) {
    // Non-blocking, so that one thread can start all fifty connects without waiting for any
    // handshake.
    int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    int rc = connect(s, reinterpret_cast<sockaddr *>(&to), sizeof to);
    ASSERT_TRUE(rc == 0 || errno == EINPROGRESS) << errno;
    clients.push_back({s, POLLOUT, 0});
  }
  // Well below the first SYN retransmit (1 s), far above a loopback handshake.
  EXPECT_TRUE(sbxtest::eventually(
      [&] {
        for (pollfd &c : clients) {
          // Writable means that the connect has finished, well or badly, and SO_ERROR tells which.
          // Finished clients stay writable, so each round can start again from the first.
          if (poll(&c, 1, 0) != 1) return false;
          int err = -1;
          socklen_t n = sizeof err;
          if (getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &n) != 0 || err != 0) return false;
        }
        return true;
      },
      700));
  for (const pollfd &c : clients) close(c.fd);
  close(f.server.ListenSocket);
}

}  // namespace
}  // namespace wscore
