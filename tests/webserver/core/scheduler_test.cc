/*
 * Drives the scheduler's periodic pass by hand, one call per simulated second, and checks what it
 * decides. The pass gets a table of seam functions for the clock, the port probes and the actions;
 * they take their answers from one Calls record, and note there what was asked of them. The
 * fixture owns that record, the server and the scheduler state that lives on between passes. Tests
 * that run a table of cases put a fresh Calls or SchedulerState in place where a case must not
 * inherit from the one before.
 */
#include "webserver/core/scheduler.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utime.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/webserver/services/support.h"
#include "webserver/core/connection.h"
#include "webserver/core/server.h"
#include "webserver/core/user_options.h"

namespace {

using namespace wscore;

// What the passes did, seen through the seams; one scheduler under test at a time.
struct Calls {
  uint32_t now = 1000000;
  int bound = 1;      // another socket owns the primary port
  int listening = 1;  // we answer on our port
  int reconfigure = 0, register_main = 0, read_acl = 0, restart = 0;
  std::vector<uint32_t> expired;   // the periods passed on
  std::vector<unsigned> released;  // the limits passed on
};
// The seam lambdas capture nothing, so this pointer is their only way to the running test's
// record. It is null outside a fixture's life.
Calls *calls;

// The form "count++, 0" counts the call and then returns 0 as the seam's result.
const SchedulerSeams seams{
    [] { return calls->now; },
    [](int, WBSOServer *) { return calls->bound; },
    [](int, WBSOServer *) { return calls->listening; },
    [](WBSOServer *) { calls->reconfigure++; },
    [](WBSOServer *) { return calls->register_main++, 0; },
    [](WBSOServer *) { return calls->read_acl++, 0; },
    [](WBSOServer *, uint32_t seconds, uint32_t) { calls->expired.push_back(seconds); },
    [](WBSOServer *) { calls->restart++; },
    [](unsigned seconds) { calls->released.push_back(seconds); },
};

class Scheduler : public ::testing::Test {
 protected:
  // tr_ is declared before server_ because the server's base path is built from it. Port equal to
  // WBEMPort makes this the primary server; tests of a secondary one change Port.
  Scheduler() : server_(tr_.root() + "/wbem") {
    calls = &calls_;
    WBSOServer *s = server_.get();
    s->WBEMPort = WBEM_PORT;
    s->Port = WBEM_PORT;
    s->Registered = 1;
  }
  // The user settings belong to the process, not to the fixture, so periods set by a case would
  // otherwise reach the next test.
  ~Scheduler() override {
    calls = nullptr;
    UserSettings &u = user_settings();
    u.UserExpirationDays = 30;
    u.UserExpirationMinutes = 0;
    u.ReleaseFreeMemoryMinutes = 30;
  }
  WBSOServer *s() { return server_.get(); }
  void passes(int n) {
    // The clock moves after each pass: n passes see the times now to now + n - 1, so something due
    // every 300 s comes up in passes 1 and 301.
    for (int i = 0; i < n; i++, calls_.now++) SchedulerPass(s(), state_, seams);
  }
  std::string acl() { return tr_.root() + "/wbem/VLTWBSD.ACL"; }
  void touch_acl(time_t mtime) {
    struct utimbuf t {
      mtime, mtime
    };
    ASSERT_EQ(utime(acl().c_str(), &t), 0);
  }

  sbxtest::TempRoot tr_;
  wssvctest::TestServer server_;
  Calls calls_;
  SchedulerState state_;
};

TEST_F(Scheduler, SecondaryServerRereadsTheAclOnlyWhenItChangesAndNotInTheFirstPass) {
  tr_.write("wbem/VLTWBSD.ACL", "x");
  touch_acl(5000);
  s()->Port = 49400;
  passes(3);
  EXPECT_EQ(calls_.read_acl, 0);
  // Two passes follow the new time but only one may read the file: the second finds the time it
  // already knows.
  touch_acl(6000);
  passes(2);
  EXPECT_EQ(calls_.read_acl, 1);
  EXPECT_EQ(calls_.reconfigure, 0) << "the primary port is held: no move";
  unlink(acl().c_str());
  passes(1);
  EXPECT_EQ(calls_.read_acl, 1) << "a missing file is no change";
}

TEST_F(Scheduler, PortMovesAndListeningChecks) {
  struct Case {
    const char *name;
    uint32_t port, preferred, options;
    int bound, listening, passes;
    // port_bits are the request bits expected beside the port number; flags are those left over
    // besides the options the case itself set.
    uint32_t port_bits, flags;
    int reconfigures;
  } cases[] = {
      {"secondary moves to a free primary port", 49400, 0, 0, 0, 1, 1, PORT_MOVE, 0, 1},
      {"secondary stays while the primary port is held", 49400, 0, 0, 1, 1, 1, 0, 0, 0},
      {"a server given a port of its own stays there", 49400, 49400, 0, 0, 1, 3, 0, 0, 0},
      {"the primary server never moves", WBEM_PORT, 0, 0, 0, 1, 3, 0, 0, 0},
      {"not listening: keep the port and listen again", WBEM_PORT, 0, OPT_SLEEP_MODE_CHECK_ON, 1, 0,
       1, PORT_KEEP, SERVER_RELISTEN, 1},
      {"the listening check runs every tenth pass", WBEM_PORT, 0, OPT_SLEEP_MODE_CHECK_ON, 1, 0, 11,
       PORT_KEEP, SERVER_RELISTEN, 2},
      {"no listening check without the option", WBEM_PORT, 0, 0, 1, 0, 10, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    calls_ = Calls{};
    calls_.bound = c.bound;
    calls_.listening = c.listening;
    state_ = SchedulerState{};
    s()->Port = c.port;
    s()->StartupConfig->Port.set(static_cast<uint16_t>(c.preferred));
    s()->Flags = c.options;
    s()->ListenSocket = 99;  // only looked at, never used
    // With a check every tenth pass, eleven passes run it in the first and the eleventh, hence two
    // reconfigures in that case.
    passes(c.passes);
    // The made-up descriptor is taken out at once, so that no later code can act on it as on a
    // real socket.
    s()->ListenSocket = -1;
    // The port word holds the number under PORT_MASK and requests such as PORT_MOVE outside it;
    // only the requests are compared.
    EXPECT_EQ(s()->Port & ~PORT_MASK, c.port_bits);
    EXPECT_EQ(s()->Flags & ~c.options, c.flags)
        << "the reconfigure flag is carried out and cleared";
    EXPECT_EQ(calls_.reconfigure, c.reconfigures);
  }
}

TEST_F(Scheduler, PostedFlagsAreCarriedOut) {
  s()->Flags = SERVER_RECONFIGURE;
  passes(1);
  EXPECT_EQ(calls_.reconfigure, 1);
  EXPECT_EQ(s()->Flags & SERVER_RECONFIGURE, 0u);
  EXPECT_EQ(calls_.register_main, 0);
  // An unregistered server is registered by the next pass, which leaves SERVER_REGISTER_REQUESTED
  // set. The reconfigure count stays at 1 because the first pass cleared that flag.
  s()->Registered = 0;
  passes(1);
  EXPECT_EQ(calls_.reconfigure, 1);
  EXPECT_EQ(calls_.register_main, 1);
  EXPECT_NE(s()->Flags & SERVER_REGISTER_REQUESTED, 0u);
}

TEST_F(Scheduler, UserCachesExpireEveryPeriodFromTheFirstPass) {
  struct Case {
    const char *name;
    int32_t days, minutes;
    uint32_t options;
    int passes;
    std::vector<uint32_t> expired;
  } cases[] = {
      {"days: the first pass only", 30, 0, 0, 301, {30 * 86400}},
      {"minutes count over days", 1, 5, 0, 601, {300, 300, 300}},
      {"a negative minute count leaves the days", 1, -5, 0, 2, {86400}},
      {"AutoDeleteUsers off", 30, 5, OPT_AUTO_DELETE_USERS_OFF, 301, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    calls_ = Calls{};
    state_ = SchedulerState{};
    s()->Flags = c.options;
    user_settings().UserExpirationDays = c.days;
    user_settings().UserExpirationMinutes = c.minutes;
    // With 5 minutes the passes 1, 301 and 601 are due, and each hands over 300 s. A period of 30
    // days is 30 * 86400 s, so 301 passes reach only the first expiry.
    passes(c.passes);
    EXPECT_EQ(calls_.expired, c.expired);
  }
}

TEST_F(Scheduler, IdlePoolsAreReleased) {
  struct Case {
    const char *name;
    int32_t minutes;
    uint32_t flags, active;
    // Limits are in seconds: 30 minutes give 1800, while a release request or more than 30 active
    // requests cut the limit to 10.
    std::vector<unsigned> released;
  } cases[] = {
      {"after the configured minutes", 30, 0, 0, {1800}},
      {"release now", 30, SERVER_RELEASE_MEMORY, 0, {10}},
      {"many active requests", 30, 0, 31, {10}},
      {"thirty active requests are not many", 30, 0, 30, {1800}},
      {"never with 0 minutes", 0, SERVER_RELEASE_MEMORY, 31, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    calls_ = Calls{};
    user_settings().ReleaseFreeMemoryMinutes = c.minutes;
    s()->Flags = c.flags;
    s()->ActiveRequests = c.active;
    passes(1);
    EXPECT_EQ(calls_.released, c.released);
    // With 0 minutes nothing is released, and the case leaves open what becomes of the flag.
    if (c.minutes != 0) {
      EXPECT_EQ(s()->Flags & SERVER_RELEASE_MEMORY, 0u);
    }
  }
  s()->ActiveRequests = 0;
}

// A connection as its request thread holds it: our end in the record, the client's end kept.
struct FakeConnection {
  FakeConnection() {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    request.Size = sizeof request;
    request.Socket = fds[0];
    request.AcceptedSocket = fds[0];
    node.Request = &request;
  }
  ~FakeConnection() {
    close(fds[0]);
    close(fds[1]);
  }
  // recv gives 0 only at the end of the stream. MSG_DONTWAIT makes an open but silent connection
  // give -1 at once, which counts as not shut down.
  bool shut_down() {  // the client sees the end of the stream
    char c;
    return recv(fds[1], &c, 1, MSG_DONTWAIT) == 0;
  }
  int fds[2];
  WBSORequest request{};
  ActiveRequestNode node{};
};

TEST_F(Scheduler, SilentConnectionsAreShutDownAfterTenSeconds) {
  struct Case {
    const char *name;
    uint32_t age, received;
    bool shut;
  } cases[] = {
      {"silent for 11 s", 11, 0, true},
      {"silent for 10 s", 10, 0, false},
      {"a byte received, waiting long", 3600, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakeConnection conn;
    // The clock has moved on by a second with each earlier case, so the age is counted back from
    // its present value. Ages 11 and 10 lie on either side of the limit.
    conn.node.Time = calls_.now - c.age;
    conn.node.Received = c.received;
    s()->ActiveRequestList = &conn.node;
    s()->ListenSocket = 99;
    passes(1);
    s()->ListenSocket = -1;
    // The node lives in conn, which ends with this round, so the list must let go of it first.
    s()->ActiveRequestList = nullptr;
    EXPECT_EQ(conn.shut_down(), c.shut);
    EXPECT_EQ(conn.request.Socket, conn.fds[0]) << "the owner closes its socket";
    EXPECT_EQ(conn.node.ShutDown, c.shut ? 1u : 0u);
    EXPECT_EQ(s()->SchedulerBlocking, 0);
  }
}

TEST_F(Scheduler, MissingAcceptThreadIsRestarted) {
  struct Case {
    const char *name;
    bool seen;  // an accept thread ran in an earlier pass
    uint32_t flags;
    int restarts;
  } cases[] = {
      {"ended while the server runs", true, 0, 1},
      {"not started yet", false, 0, 0},
      {"the server stops", true, SERVER_STOPPING, 0},
      {"shut down", true, SERVER_SHUT_DOWN, 0},
      {"a reconnection replaces the socket", true, SERVER_RECONNECTING, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    calls_ = Calls{};
    state_ = SchedulerState{};
    s()->Flags = 0;
    // The pass before notes in state_ that a thread was there. Without it, a zero AcceptThread
    // means one that has yet to start, and nothing is restarted.
    if (c.seen) {
      s()->AcceptThread = 1;
      passes(1);
    }
    s()->AcceptThread = 0;
    // The flags are set only now, so the earlier pass saw a server running normally.
    s()->Flags = c.flags;
    passes(1);
    EXPECT_EQ(calls_.restart, c.restarts);
  }
}

}  // namespace
