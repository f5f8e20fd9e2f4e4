// The stop sequence of the real daemon: every registered agent gets its stop mail, the queue is
// removed and the daemon ends with status 1, whatever started the stop.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "runtime/vipc.h"
#include "tests/peer/mail_agent.h"
#include "tests/peer/peer_process.h"
#include "tests/support/fixtures.h"

namespace {

using Events = std::vector<int32_t>;

class PeerStop : public ::testing::Test {
 protected:
  void SetUp() override {
    peer = std::make_unique<peertest::PeerProcess>(root);
    ASSERT_TRUE(peer->started());
  }

  // The end of every stop: status 1, both stdout lines in order, the queue gone.
  void expect_stopped() {
    int st = peer->wait_exit(30000);
    ASSERT_TRUE(WIFEXITED(st)) << st;
    EXPECT_EQ(WEXITSTATUS(st), 1);
    std::string out = peer->out();
    size_t term = out.find("Terminating Veltra Foundation Agents Peer Manager...\n");
    size_t done = out.find("[sbxfdtnpeer] Done.\n\n");
    EXPECT_NE(term, std::string::npos) << out;
    EXPECT_NE(done, std::string::npos) << out;
    EXPECT_LT(term, done);
    EXPECT_LT(peertest::current_queue(), 0);
  }

  sbxtest::TempRoot root;
  std::unique_ptr<peertest::PeerProcess> peer;
};

class PeerStopBySignal : public PeerStop, public ::testing::WithParamInterface<int> {};

TEST_P(PeerStopBySignal, StopsEveryRegisteredAgent) {
  peertest::MailAgent a("agent_a"), b("agent_b");
  ASSERT_EQ(a.next(), rt::MAIL_ACK);
  ASSERT_EQ(b.next(), rt::MAIL_ACK);
  ASSERT_TRUE(peer->err_has(peertest::connect_line("agent_b")));
  kill(peer->pid(), GetParam());
  EXPECT_EQ(a.rest(), Events{rt::MAIL_STOP});
  EXPECT_EQ(b.rest(), Events{rt::MAIL_STOP});
  ASSERT_NO_FATAL_FAILURE(expect_stopped());
}

INSTANTIATE_TEST_SUITE_P(Signals, PeerStopBySignal, ::testing::Values(SIGTERM, SIGINT));

struct StopCase {
  int32_t command;
  Events agent_gets;
};

// Test names show the command, not the bytes of the case.
void PrintTo(const StopCase &c, std::ostream *os) { *os << "command " << c.command; }

class PeerStopByMail : public PeerStop, public ::testing::WithParamInterface<StopCase> {};

// MAIL_STOP_ALL goes to the agents at once and empties the list, so the stop sequence that
// follows sends nothing more.
TEST_P(PeerStopByMail, StopsEveryRegisteredAgent) {
  peertest::MailAgent a("agent_a");
  ASSERT_EQ(a.next(), rt::MAIL_ACK);
  ASSERT_EQ(peertest::send_mail(rt::PEER_MBOX, GetParam().command, getpid()), 0);
  EXPECT_EQ(a.rest(), GetParam().agent_gets);
  ASSERT_NO_FATAL_FAILURE(expect_stopped());
}

INSTANTIATE_TEST_SUITE_P(Commands, PeerStopByMail,
                         ::testing::Values(StopCase{rt::MAIL_STOP, {rt::MAIL_STOP}},
                                           StopCase{rt::MAIL_STOP_ALL, {rt::MAIL_STOP_ALL}}),
                         [](const auto &p) { return std::to_string(p.param.command); });

class PeerStopOnUnknown : public PeerStop, public ::testing::WithParamInterface<int32_t> {};

TEST_P(PeerStopOnUnknown, LogsAndStops) {
  peertest::MailAgent a("agent_a");
  ASSERT_EQ(a.next(), rt::MAIL_ACK);
  ASSERT_EQ(peertest::send_mail(rt::PEER_MBOX, GetParam(), getpid()), 0);
  EXPECT_TRUE(peer->err_has("sbxfdtnpeerd: Unknown mail command: " + std::to_string(GetParam()) +
                            "  (PEER3006)\n"));
  EXPECT_EQ(a.rest(), Events{rt::MAIL_STOP});
  ASSERT_NO_FATAL_FAILURE(expect_stopped());
}

INSTANTIATE_TEST_SUITE_P(Commands, PeerStopOnUnknown,
                         ::testing::Values(rt::MAIL_PING, rt::MAIL_SET, rt::MAIL_CONFIG_SETS, 99));

// The handler only asks for the stop; a second signal while the sequence runs changes nothing.
TEST_F(PeerStop, SecondSignalDuringTheStopIsHarmless) {
  peertest::MailAgent a("agent_a");
  ASSERT_EQ(a.next(), rt::MAIL_ACK);
  kill(peer->pid(), SIGTERM);
  usleep(500 * 1000);  // inside the sequence's first sleep
  kill(peer->pid(), SIGTERM);
  EXPECT_EQ(a.rest(), Events{rt::MAIL_STOP});
  ASSERT_NO_FATAL_FAILURE(expect_stopped());
  std::string out = peer->out();
  EXPECT_EQ(out.find("Terminating"), out.rfind("Terminating"));
}

TEST_F(PeerStop, DisconnectedAgentGetsNoStopMail) {
  peertest::MailAgent a("agent_a"), b("agent_b");
  ASSERT_EQ(a.next(), rt::MAIL_ACK);
  ASSERT_EQ(b.next(), rt::MAIL_ACK);
  ASSERT_EQ(peertest::send_mail(rt::PEER_MBOX, rt::MAIL_DISCONNECT, b.pid(),
                                std::string("agent_b") + '\0'),
            0);
  ASSERT_TRUE(peer->err_has(peertest::disconnect_line("agent_b")));
  kill(peer->pid(), SIGTERM);
  EXPECT_EQ(a.rest(), Events{rt::MAIL_STOP});
  EXPECT_EQ(b.rest(), Events{});
  ASSERT_NO_FATAL_FAILURE(expect_stopped());
}

}  // namespace
