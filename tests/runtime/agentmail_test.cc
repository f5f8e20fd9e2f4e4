// The mail commands an agent answers while registered.
#include <signal.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "runtime/vipc.h"
#include "tests/runtime/agent_fixture.h"

namespace agenttest {
namespace {

using namespace std::chrono_literals;

// Builds the bytes of a bare mail header with this process as the sender. The raw-mail test
// appends to it or cuts it to get mails whose size and content do not agree.
std::string header(int32_t dest, int32_t command, int32_t tid = 77) {
  rt::mail_header h{};
  h.dest.set(dest);
  h.sender.set(static_cast<int32_t>(getpid()));
  h.tid.set(tid);
  h.command.set(command);
  return std::string(reinterpret_cast<const char *>(&h), sizeof h);
}

// The second ping shows that answering the first left the agent registered and still receiving.
TEST_F(AgentTest, PingIsAnsweredWithAck) {
  ASSERT_NO_FATAL_FAILURE(start_registered());
  EXPECT_EQ(peer().ping(daemon()), rt::MAIL_ACK);
  EXPECT_EQ(peer().ping(daemon()), rt::MAIL_ACK);
}

// The reply reports the state the switch ends in, not whether the mail was understood: 0 and -7
// take effect and still answer MAIL_NAK. The SET after each switch is a check pass on a writable
// item, which is accepted while sets are enabled, so its refusal comes from the switch alone.
TEST_F(AgentTest, ConfigSetsSwitchesSets) {
  ASSERT_NO_FATAL_FAILURE(start_registered());
  EXPECT_EQ(peer().config_sets(daemon(), 0), rt::MAIL_NAK) << "0 disables";
  EXPECT_EQ(peer().set(daemon(), SCALAR, rt::OP_GET, DEMO_TEXT, "abc"), rt::MAIL_NAK);
  EXPECT_EQ(peer().config_sets(daemon(), 1), rt::MAIL_ACK) << "above 0 enables";
  EXPECT_EQ(peer().set(daemon(), SCALAR, rt::OP_GET, DEMO_TEXT, "abc"), rt::MAIL_ACK);
  EXPECT_EQ(peer().config_sets(daemon(), -7), rt::MAIL_NAK) << "anything else disables";
  EXPECT_EQ(peer().set(daemon(), SCALAR, rt::OP_GET, DEMO_TEXT, "abc"), rt::MAIL_NAK);
}

TEST_F(AgentTest, ConfigTrapsSwitchesTraps) {
  ASSERT_NO_FATAL_FAILURE(start_registered());
  EXPECT_EQ(peer().config_traps(daemon(), 0), rt::MAIL_NAK);
  // The SET itself is still acknowledged while traps are off; only the trap that level 95 raises
  // is suppressed.
  ASSERT_EQ(peer().set_int(daemon(), SCALAR, rt::OP_SET, DEMO_LEVEL, 95), rt::MAIL_ACK);
  EXPECT_EQ(peer().config_traps(daemon(), 1), rt::MAIL_ACK);
  ASSERT_EQ(peer().set_int(daemon(), SCALAR, rt::OP_SET, DEMO_LEVEL, 96), rt::MAIL_ACK);
  ASSERT_TRUE(peer().wait_for([](const fakepeer::FakePeer &p) { return !p.traps().empty(); }));
  // wait_for returns as soon as one trap is there. The pause gives a trap for level 95, had it
  // been kept, time to arrive and spoil the count below.
  std::this_thread::sleep_for(100ms);
  std::vector<fakepeer::Trap> traps = peer().traps();
  ASSERT_EQ(traps.size(), 1u) << "the trap raised while disabled was neither sent nor kept";
  EXPECT_EQ(traps[0].text, "Trap-ID=20001\n\ndemo level 96");
  EXPECT_EQ(sbxtest::read_file(mail_log()), "") << "nor mailed";
}

TEST_F(AgentTest, ConfigWithoutItsValueIsRefused) {
  ASSERT_NO_FATAL_FAILURE(start_registered());
  // An empty body and a one-byte body are both too short to hold the value. MAIL_NAK is also the
  // answer to a value that disables, so the log line is what proves the mail was refused for its
  // length.
  EXPECT_EQ(peer().request(daemon(), rt::MAIL_CONFIG_SETS, "", 3000), rt::MAIL_NAK);
  EXPECT_EQ(peer().request(daemon(), rt::MAIL_CONFIG_TRAPS, "\x01", 3000), rt::MAIL_NAK);
  EXPECT_TRUE(log_has("without its value"));
  EXPECT_EQ(peer().ping(daemon()), rt::MAIL_ACK);
}

// Stop mails and unknown commands drop the registration, never the agent: it keeps polling
// and registers again at its next pass.
TEST_F(AgentTest, StopMailsNeverEndTheAgent) {
  // A null log means that the case expects no particular log line.
  struct Case {
    int32_t command;
    bool ignore_stop;
    const char *log;
  } cases[] = {{rt::MAIL_STOP, false, nullptr},
               {rt::MAIL_STOP, true, nullptr},
               {rt::MAIL_STOP_ALL, false, nullptr},
               {99, false, "Unknown mail command: 99  (PEER3006)"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "command " << c.command << " -i " << c.ignore_stop);
    std::vector<std::string> args = {"-p", "1"};
    if (c.ignore_stop) args.push_back("-i");
    ASSERT_NO_FATAL_FAILURE(start_registered(args));
    ASSERT_EQ(peer().notify(daemon(), c.command), 0);
    // The first connect came from start_registered, so a count of 2 means that the agent
    // registered anew after the mail. With an interval of 1 the next pass falls well within the
    // 4000 ms.
    ASSERT_TRUE(peer().wait_connects(2, 4000)) << "registers again";
    EXPECT_TRUE(alive());
    EXPECT_EQ(peer().ping(daemon()), rt::MAIL_ACK);
    if (c.log != nullptr) {
      EXPECT_TRUE(log_has(c.log));
    }
    // The daemon must have ended before the next round, because start_agent takes the first child
    // the Reaper lists as the new daemon.
    ASSERT_EQ(kill(daemon(), SIGTERM), 0);
    ASSERT_NE(wait_exit(), -1);
    // start_peer constructs the new peer before it assigns it over the old one, so without this
    // reset two peers would exist at once.
    peer_.reset();
  }
}

TEST_F(AgentTest, DebugAndRepliesKeepTheRegistration) {
  ASSERT_NO_FATAL_FAILURE(start_registered({"-p", "1"}));
  for (int32_t command : {rt::MAIL_DEBUG, rt::MAIL_ACK, rt::MAIL_NAK})
    ASSERT_EQ(peer().notify(daemon(), command), 0);
  EXPECT_EQ(peer().ping(daemon()), rt::MAIL_ACK);
  // Longer than one poll interval, so an agent that had dropped its registration would have
  // registered again and raised the count to 2.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(peer().connects().size(), 1u);
}

// Mails that are too long for the agent's buffer, or too short for a header, are logged and
// skipped; the agent stays registered and answers the next mail.
TEST_F(AgentTest, OversizedAndTruncatedMailsAreSurvived) {
  ASSERT_NO_FATAL_FAILURE(start_registered({"-p", "1"}));
  // 20 header bytes and 3000 more make 3020, beyond the 2048 the agent takes. The stub keeps 8 of
  // the 20 header bytes, and the cut SET has a whole header but only 100 bytes of body, 120 in
  // all.
  std::string huge = header(daemon(), rt::MAIL_PING) + std::string(3000, 'x');
  std::string stub = header(daemon(), rt::MAIL_PING).substr(0, 8);
  std::string cut_set = header(daemon(), rt::MAIL_SET) + std::string(100, '\0');
  ASSERT_EQ(peer().send_raw(huge), 0);
  ASSERT_EQ(peer().send_raw(stub), 0);
  EXPECT_EQ(peer().ping(daemon()), rt::MAIL_ACK);
  EXPECT_TRUE(log_has("dropped a mail longer than 2048 bytes"));
  EXPECT_TRUE(log_has("Short mail of 8 bytes dropped"));

  // The header is complete, so this mail gets as far as the SET decoder and is refused there,
  // unlike the two above.
  ASSERT_EQ(peer().send_raw(cut_set), 0);
  EXPECT_EQ(peer().ping(daemon()), rt::MAIL_ACK);
  EXPECT_TRUE(log_has("malformed SET mail of 120 bytes"));
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(peer().connects().size(), 1u) << "never lost its registration";
}

// The peer manager's end removes the queue under a waiting receive: the agent logs the failed
// receive, keeps running and finds the next peer manager under its back-off.
TEST_F(AgentTest, LostQueueIsLoggedAndFoundAgain) {
  ASSERT_NO_FATAL_FAILURE(start_registered({"-p", "1"}));
  // Destroying the fake peer takes its queue with it while the agent is waiting on it.
  peer_.reset();
  ASSERT_TRUE(sbxtest::eventually([&] { return log_has("Receive failed: "); }));
  EXPECT_TRUE(log_has("(PEER3004)"));
  EXPECT_TRUE(alive());
  start_peer();
  // This is a new peer with its own list of connects, so one connect is already the renewed
  // registration.
  ASSERT_TRUE(peer().wait_connects(1, 4000));
  EXPECT_EQ(peer().ping(daemon()), rt::MAIL_ACK);
}

}  // namespace
}  // namespace agenttest
