// The framework as a real daemon: start, registration and its back-off, stop.
#include "runtime/framework.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "runtime/vipc.h"
#include "tests/runtime/agent_fixture.h"

namespace agenttest {
namespace {

using namespace std::chrono_literals;
using fakepeer::Answer;

double seconds_between(fakepeer::Clock::time_point a, fakepeer::Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

TEST_F(AgentTest, RunsInTheBackgroundAndRegisters) {
  ASSERT_NO_FATAL_FAILURE(start_registered());
  fakepeer::Connect c = peer().connects()[0];
  EXPECT_EQ(c.name, "sbxdemoagent");
  EXPECT_NE(daemon(), 0);

  for (const std::string &regname : {SCALAR, ROW}) {
    rt::obj_header *obj = rt::read_obj_file(obj_path(regname).c_str());
    ASSERT_NE(obj, nullptr) << regname;
    EXPECT_EQ(obj->mbox.get(), daemon()) << "the owner word names the agent's mailbox";
    std::free(obj);
  }
  EXPECT_EQ(peer().ping(daemon()), rt::MAIL_ACK);
}

// The stop signals end the agent wherever it waits: in the mail receive while registered, in
// the wait for the next alarm while not.
TEST_F(AgentTest, StopSignalsCleanUpDisconnectAndExitZero) {
  struct Case {
    int sig;
    bool registered;
  } cases[] = {{SIGTERM, true}, {SIGINT, true}, {SIGTERM, false}, {SIGINT, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "signal " << c.sig << " registered " << c.registered);
    if (c.registered) {
      ASSERT_NO_FATAL_FAILURE(start_registered());
      // The connect reached the peer; the answered ping shows the agent took the ACK too, so
      // the signal finds it registered.
      ASSERT_EQ(peer().ping(daemon()), rt::MAIL_ACK);
    } else {
      ASSERT_NO_FATAL_FAILURE(start_agent({"-p", "60"}));
      ASSERT_TRUE(sbxtest::eventually([&] { return sbxtest::file_exists(obj_path(SCALAR)); }));
    }
    ASSERT_EQ(kill(daemon(), c.sig), 0);
    int st = wait_exit();
    ASSERT_TRUE(WIFEXITED(st)) << st;
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_FALSE(sbxtest::file_exists(obj_path(SCALAR)));
    EXPECT_FALSE(sbxtest::file_exists(obj_path(ROW)));
    EXPECT_FALSE(sbxtest::file_exists(rt::suite_path(rt::REGISTRY_ROOT) + "/demo"));
    if (c.registered) {
      ASSERT_TRUE(
          peer().wait_for([](const fakepeer::FakePeer &p) { return !p.disconnects().empty(); }));
      fakepeer::Mail d = peer().disconnects()[0];
      EXPECT_EQ(d.sender, daemon());
      EXPECT_EQ(d.body, "sbxdemoagent");
      EXPECT_EQ(d.length, static_cast<int>(std::string("sbxdemoagent").size()) + 21);
    }
    peer_.reset();
  }
}

TEST_F(AgentTest, RefusedStartCleansUpAndExitsZero) {
  start_peer();
  ASSERT_NO_FATAL_FAILURE(start_agent({"-x"}));
  int st = wait_exit();
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_TRUE(peer().connects().empty()) << "a refused start never registers";
  EXPECT_TRUE(log_has("usage: sbxdemoagent"));
}

TEST_F(AgentTest, FailedPollEndsTheAgent) {
  ASSERT_NO_FATAL_FAILURE(start_registered({"-p", "1", "-f", "2"}));
  int st = wait_exit(6000);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(int_item(SCALAR, DEMO_POLLS), INT32_MIN) << "its files are gone";
  EXPECT_TRUE(
      peer().wait_for([](const fakepeer::FakePeer &p) { return !p.disconnects().empty(); }));
}

TEST_F(AgentTest, PollsWhileUnregistered) {
  ASSERT_NO_FATAL_FAILURE(start_agent({"-p", "1"}));
  EXPECT_TRUE(sbxtest::eventually([&] { return int_item(SCALAR, DEMO_POLLS) >= 2; }, 4000));
  EXPECT_TRUE(alive());
}

// The attempts come on passes 0, 2, 5, 9. Against a silent peer each attempt also waits out the
// rest of its poll interval before its pass goes on, so with one-second polls they come at 0, 2,
// 6 and 11 seconds.
TEST_F(AgentTest, BackoffScheduleAgainstASilentPeer) {
  start_peer().script_connects({}, Answer::silent);
  ASSERT_NO_FATAL_FAILURE(start_agent({"-p", "1"}));
  ASSERT_TRUE(peer().wait_connects(4, 15000));
  std::vector<fakepeer::Connect> c = peer().connects();
  const double want[] = {2, 4, 5};
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(seconds_between(c[i].at, c[i + 1].at), want[i], 0.4) << "gap " << i;
}

// Without a queue an attempt fails at once: attempts at 0, 1, 4, 8 intervals after the start.
// A peer that appears after the second attempt is found by the third, 4 intervals in.
TEST_F(AgentTest, BackoffScheduleWithoutAQueue) {
  auto start = fakepeer::Clock::now();
  ASSERT_NO_FATAL_FAILURE(start_agent({"-p", "1"}));
  std::this_thread::sleep_for(2s);
  start_peer();
  ASSERT_TRUE(peer().wait_connects(1, 5000));
  EXPECT_NEAR(seconds_between(start, peer().connects()[0].at), 4, 0.5);
  EXPECT_EQ(peer().ping(daemon()), rt::MAIL_ACK);
}

// A refused or unanswered connect fails the attempt; the next one follows the back-off. A reply
// with another transaction id is not taken for the answer: the agent waits on until its alarm.
TEST_F(AgentTest, OnlyTheMatchingAckRegisters) {
  struct Case {
    Answer first;
    double gap;  // seconds to the second attempt
  } cases[] = {{Answer::nak, 1}, {Answer::wrong_tid, 2}, {Answer::silent, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.first));
    start_peer().script_connects({c.first});
    ASSERT_NO_FATAL_FAILURE(start_agent({"-p", "1"}));
    ASSERT_TRUE(peer().wait_connects(2, 5000));
    std::vector<fakepeer::Connect> cs = peer().connects();
    EXPECT_NEAR(seconds_between(cs[0].at, cs[1].at), c.gap, 0.4);
    EXPECT_EQ(peer().ping(daemon()), rt::MAIL_ACK);
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(peer().connects().size(), 2u) << "registered after the second attempt";
    ASSERT_EQ(kill(daemon(), SIGTERM), 0);
    ASSERT_NE(wait_exit(), -1);
    peer_.reset();
  }
}

}  // namespace
}  // namespace agenttest
