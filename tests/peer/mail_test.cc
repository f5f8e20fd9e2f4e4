// Receiving and dispatching mails, sending, and the reply wait against agents that answer, keep
// silent or are gone.
#include "peer/mail.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "peer/pending.h"
#include "peer/signals.h"
#include "runtime/agentmsg.h"
#include "runtime/paths.h"
#include "tests/peer/inprocess.h"
#include "tests/peer/mail_agent.h"
#include "tests/peer/peer_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The base fixture makes this process the peer, with its process id as the mailbox where answers
// to a SET arrive.
class PeerMail : public peertest::InProcessPeer {
 protected:
  // A SET mail for dest with room for its header, as the SET forwarding builds it.
  std::vector<unsigned char> set_mail() {
    // The buffer starts with zeroed room for the header, which write_mail fills in place. The
    // value is the integer 1 in little-endian bytes.
    std::vector<unsigned char> m(rt::set_mail_size(4), 0);
    const unsigned char value[4] = {1, 0, 0, 0};
    EXPECT_TRUE(rt::set_mail_fill(m.data(), 0, "host/misc", rt::OP_GET, 0, value, 4));
    return m;
  }
  // The 1 before the sender asks write_mail to wait for the answer. The sender must be this
  // process's id, because the agent replies to that mailbox. The result is 0 for an ACK and -1 for
  // a NAK, a silent agent or one that is gone.
  int set_and_wait(pid_t dest, std::vector<unsigned char> &m) {
    return peer::write_mail(dest, rt::MAIL_SET, m.data(), static_cast<int>(m.size()), 1, getpid());
  }
  static double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
  }
};

// With the wait argument at 0 nobody has to answer, so 4242 serves as a plain mailbox number that
// the test empties itself. The same buffer is sent twice to compare the transaction ids of two
// consecutive mails.
TEST_F(PeerMail, WriteMailFillsTheHeaderAndSends) {
  unsigned char m[rt::MAIL_HEADER_SIZE + 3] = {};
  std::memcpy(m + rt::MAIL_HEADER_SIZE, "abc", 3);
  ASSERT_EQ(peer::write_mail(4242, rt::MAIL_PING, m, sizeof m, 0, 1), 0);
  ASSERT_EQ(peer::write_mail(4242, rt::MAIL_PING, m, sizeof m, 0, 1), 0);
  std::string first = take(4242), second = take(4242);
  ASSERT_EQ(first.size(), sizeof m);
  rt::mail_header h = header(first);
  EXPECT_EQ(h.dest.get(), 4242);
  EXPECT_EQ(h.handle.get(), queue.handle());
  EXPECT_EQ(h.sender.get(), 1);
  EXPECT_EQ(h.command.get(), rt::MAIL_PING);
  EXPECT_EQ(first.substr(rt::MAIL_HEADER_SIZE), "abc");
  EXPECT_EQ(header(second).tid.get(), rt::mbox_tid_after(h.tid.get()));

  // A length of 19 is refused. Both earlier mails have been taken, so the empty queue shows that
  // nothing was sent.
  EXPECT_EQ(peer::write_mail(4242, rt::MAIL_PING, m, 19, 0, 1), -1);
  EXPECT_EQ(queued(), 0u);
}

// An agent stand-in on a live process's mailbox: a thread answers each mail with the given
// command (and, first, with a wrong transaction id when asked).
struct Responder {
  // The thread polls without blocking and sleeps 2 ms when there is nothing to take. In a blocking
  // receive it would not notice the done flag, and the join in the destructor would hang.
  Responder(int queue, pid_t mbox, int32_t answer, bool wrong_tid_first)
      : thread([=, this] {
          unsigned char buf[rt::PEER_MAIL_MAX];
          while (!done) {
            int n = rt::mbox_receive(queue, mbox, buf, sizeof buf, true);
            if (n < static_cast<int>(rt::MAIL_HEADER_SIZE)) {
              std::this_thread::sleep_for(std::chrono::milliseconds(2));
              continue;
            }
            rt::mail_header h;
            std::memcpy(&h, buf, sizeof h);
            // The answer swaps the addresses: it goes to the mailbox named as sender in the
            // request and comes from the agent's. The transaction id is what the waiting side
            // matches.
            auto reply = [&](int32_t tid) {
              rt::mail_header r{};
              r.dest.set(h.sender.get());
              r.handle.set(h.handle.get());
              r.sender.set(mbox);
              r.tid.set(tid);
              r.command.set(answer);
              (void)rt::mbox_send(queue, &r, sizeof r);
            };
            // The unmatched answer goes out first, so the wait has to get past it to reach the
            // right one.
            if (wrong_tid_first) reply(h.tid.get() + 1000);
            reply(h.tid.get());
          }
        }) {}
  ~Responder() {
    done = true;
    thread.join();
  }
  // This must stay declared before the thread. Members are initialised in declaration order, and
  // the thread reads the flag as soon as it starts.
  std::atomic<bool> done{false};
  std::thread thread;
};

// The child only sleeps: it supplies a live process id, while the Responder reads that mailbox in
// its place. The two-second limit separates an answer from the ten-second timeout, which also
// returns -1.
TEST_F(PeerMail, ReplyWaitTakesTheMatchingAnswer) {
  sbxtest::Child agent({"/bin/sleep", "30"});
  struct Case {
    int32_t answer;
    bool wrong_tid_first;
    int outcome;
  };
  for (const Case c :
       {Case{rt::MAIL_ACK, false, 0}, Case{rt::MAIL_NAK, false, -1}, Case{rt::MAIL_ACK, true, 0}}) {
    // The added 100 tells the two ACK cases apart in a failure message.
    SCOPED_TRACE(c.answer + 100 * c.wrong_tid_first);
    Responder r(queue.handle(), agent.pid(), c.answer, c.wrong_tid_first);
    auto m = set_mail();
    auto start = Clock::now();
    EXPECT_EQ(set_and_wait(agent.pid(), m), c.outcome);
    EXPECT_LT(seconds_since(start), 2.0);
    // The answer with the other transaction id was kept for the main loop.
    EXPECT_EQ(peer::pending_count(), c.wrong_tid_first ? 1 : 0);
    // read_mail hands out the kept answer and returns its command, after which the pending list is
    // empty again.
    if (c.wrong_tid_first) {
      EXPECT_EQ(peer::read_mail(1, 0, -1, 0), rt::MAIL_ACK);
    }
    EXPECT_EQ(peer::pending_count(), 0);
  }
}

// The child has to outlive the wait, hence 60 seconds, or this would turn into the case of an
// agent that is gone. Draining removes the older PING as well as the unanswered SET, but leaves
// mailbox 12345 alone.
TEST_F(PeerMail, ReplyWaitOnASilentAgentEndsAfterTenSecondsAndDrainsItsMailbox) {
  sbxtest::Child agent({"/bin/sleep", "60"});
  ASSERT_NO_FATAL_FAILURE(
      put(mail(agent.pid(), rt::MAIL_PING, 1)));  // an older mail the agent never took
  ASSERT_NO_FATAL_FAILURE(put(mail(12345, rt::MAIL_PING, 1)));  // someone else's: stays
  auto m = set_mail();
  auto start = Clock::now();
  EXPECT_EQ(set_and_wait(agent.pid(), m), -1);
  double took = seconds_since(start);
  EXPECT_GE(took, 9.5);
  EXPECT_LT(took, 12.0);
  EXPECT_EQ(take(agent.pid()), "");
  EXPECT_EQ(header(take(12345)).command.get(), rt::MAIL_PING);
}

// Both this case and the timeout return -1, so the time taken is what tells them apart. The empty
// queue covers the old PING and the SET alike.
TEST_F(PeerMail, ReplyWaitOnAGoneAgentRefusesAtOnceAndDrainsItsMailbox) {
  sbxtest::Child agent({"/bin/sleep", "60"});
  pid_t pid = agent.pid();
  agent.stop(SIGKILL);
  ASSERT_NO_FATAL_FAILURE(put(mail(pid, rt::MAIL_PING, 1)));
  auto m = set_mail();
  auto start = Clock::now();
  EXPECT_EQ(set_and_wait(pid, m), -1);
  EXPECT_LT(seconds_since(start), 1.0);
  EXPECT_EQ(queued(), 0u);
}

// Both mails are queued before the SET, so the wait meets them first. Had it taken the NAK with id
// 9001 for its own answer, it would have returned -1. Instead they are kept and read back in
// arrival order, and a further read returns 0.
TEST_F(PeerMail, OtherMailsDuringAWaitAreKeptInOrderForTheMainLoop) {
  sbxtest::Child agent({"/bin/sleep", "30"});
  ASSERT_NO_FATAL_FAILURE(put(mail(getpid(), rt::MAIL_NAK, 5, "", 9001)));
  ASSERT_NO_FATAL_FAILURE(put(mail(getpid(), rt::MAIL_ACK, 5, "", 9002)));
  auto m = set_mail();
  Responder r(queue.handle(), agent.pid(), rt::MAIL_ACK, false);
  EXPECT_EQ(set_and_wait(agent.pid(), m), 0);
  EXPECT_EQ(peer::pending_count(), 2);
  EXPECT_EQ(peer::read_mail(1, 0, -1, 0), rt::MAIL_NAK);
  EXPECT_EQ(peer::read_mail(1, 0, -1, 0), rt::MAIL_ACK);
  EXPECT_EQ(peer::read_mail(1, 0, -1, 0), 0);
}

// The results fall into four kinds: 1 for a stop, the command itself for ACK and NAK, 0 for a mail
// that was handled, and -1 for an unknown command. The rows share one peer state, so the order of
// the two DEBUG rows matters: the first switches it on, the second off.
TEST_F(PeerMail, ReadMailDispatchesByCommand) {
  struct Case {
    int32_t command;
    std::string body;
    int result;
    const char *logged;
  };
  const Case cases[] = {
      {rt::MAIL_STOP, "", 1, nullptr},
      {rt::MAIL_ACK, "", rt::MAIL_ACK, nullptr},
      {rt::MAIL_NAK, "", rt::MAIL_NAK, nullptr},
      {rt::MAIL_DEBUG, "", 0, "read_mail: received DEBUG on\n"},
      {rt::MAIL_DEBUG, "", 0, "read_mail: received DEBUG off\n"},
      {rt::MAIL_TRAP, std::string(200, '\0'), 0, nullptr},
      {rt::MAIL_DUMP, std::string("../../etc/passwd") + '\0', 0, "not a registry name"},
      {rt::MAIL_PING, "", -1, "sbxfdtnpeerd: Unknown mail command: 11  (PEER3006)\n"},
      {7, "", -1, "sbxfdtnpeerd: Unknown mail command: 7  (PEER3006)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_NO_FATAL_FAILURE(put(mail(peer::PEER_MBOX, c.command, 5, c.body)));
    CaptureStderr();
    EXPECT_EQ(peer::read_mail(1, 0, -1, 0), c.result);
    std::string err = GetCapturedStderr();
    // Rows with a null text leave the log output unchecked.
    if (c.logged) {
      EXPECT_NE(err.find(c.logged), std::string::npos) << err;
    }
  }
  EXPECT_EQ(peer::read_mail(1, 0, -1, 0), 0);  // nothing queued
  EXPECT_EQ(queued(), 0u);
  // Cancels an alarm that may still be pending, so that no SIGALRM reaches a later test.
  alarm(0);
}

// A STOP that was acted on would return 1, so the 0 shows that the cut mail had no effect.
TEST_F(PeerMail, MailShorterThanAHeaderIsDropped) {
  ASSERT_NO_FATAL_FAILURE(put(mail(peer::PEER_MBOX, rt::MAIL_STOP, 5).substr(0, 8)));
  CaptureStderr();
  EXPECT_EQ(peer::read_mail(1, 0, -1, 0), 0);
  EXPECT_NE(GetCapturedStderr().find("dropped a mail of 8 bytes"), std::string::npos);
  EXPECT_EQ(queued(), 0u);
  alarm(0);
}

// A first argument of 0 makes read_mail wait for a mail. The signals must be set up first, since
// an unhandled SIGALRM ends the process. With nothing queued the call gives up after about ten
// seconds and puts the alarm interval back to 1.
TEST_F(PeerMail, BlockingReceiveEndsWithTheAlarmAndRestoresTheInterval) {
  ASSERT_EQ(peer::peer_init_signals(), 0);
  ASSERT_EQ(peer::peer_state().alarm_interval.load(), 1);
  auto start = Clock::now();
  EXPECT_EQ(peer::read_mail(0, 0, -1, 0), 0);
  double took = seconds_since(start);
  EXPECT_GE(took, 9.0);
  EXPECT_LT(took, 12.0);
  EXPECT_EQ(peer::peer_state().alarm_interval.load(), 1);
  alarm(0);
}

TEST_F(PeerMail, BlockingReceiveTakesAMailAtOnce) {
  ASSERT_EQ(peer::peer_init_signals(), 0);
  ASSERT_NO_FATAL_FAILURE(put(mail(peer::PEER_MBOX, rt::MAIL_STOP, 5)));
  auto start = Clock::now();
  EXPECT_EQ(peer::read_mail(0, 0, -1, 0), 1);
  EXPECT_LT(seconds_since(start), 1.0);
  alarm(0);
}

// Reply waits against the real demo agent, registered with this test process acting as the peer:
// an accepted SET, a refused one, an agent that is stopped (silent) and one that was killed.
class DemoAgentSet : public peertest::InProcessPeer {
 protected:
  // The base runs first because the queue must exist before the agent starts and tries to register
  // on it.
  void SetUp() override {
    InProcessPeer::SetUp();
    sbxtest::mkdirs(rt::suite_path(rt::REGISTRY_ROOT));
    demo = std::make_unique<peertest::DaemonProcess>(root, "sbxdemoagent",
                                                     std::vector<std::string>{"-p", "1"}, "demo");
    ASSERT_TRUE(demo->find_pid());
    // Serve mailbox 1 until the agent's registration was answered.
    ASSERT_TRUE(sbxtest::eventually(
        [&] {
          (void)peer::read_mail(1, 0, -1, 0);
          // The list is empty at the start, so a first entry means that the agent's registration
          // has been taken.
          return peer::agent_list() != nullptr;
        },
        10000));
    alarm(0);
  }
  // A test may leave the agent stopped, and a stopped process does not act on SIGTERM until it is
  // continued. The agent is released before the base removes the queue. The null check covers a
  // set-up that failed before the agent was created.
  void TearDown() override {
    if (demo && demo->running()) kill(demo->pid(), SIGCONT);
    demo.reset();
    InProcessPeer::TearDown();
  }

  // One pass of a SET of demoLevel; the outcome and how long the wait took.
  int set_level(int32_t level, double *seconds) {
    // The level travels as four little-endian bytes behind the header room.
    std::vector<unsigned char> m(rt::set_mail_size(4), 0);
    rt::le_i32 v;
    v.set(level);
    EXPECT_TRUE(rt::set_mail_fill(m.data(), demo->pid(), "demo/scalar", rt::OP_GET, 1, v.b, 4));
    auto start = Clock::now();
    int r = peer::write_mail(demo->pid(), rt::MAIL_SET, m.data(), static_cast<int>(m.size()), 1,
                             getpid());
    *seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return r;
  }

  std::unique_ptr<peertest::DaemonProcess> demo;
};

// The refusal of 500 and a timeout both return -1; the three-second limit proves that the agent
// really answered.
TEST_F(DemoAgentSet, AcceptedAndRefusedChecks) {
  double took;
  EXPECT_EQ(set_level(5, &took), 0);
  EXPECT_LT(took, 3.0);
  EXPECT_EQ(set_level(500, &took), -1);  // outside 0..100: MAIL_NAK
  EXPECT_LT(took, 3.0);
}

// A stopped process still exists, so it is not refused at once and the wait runs its full ten
// seconds. Afterwards neither the PING nor the SET may be left for the agent.
TEST_F(DemoAgentSet, StoppedAgentTimesOutAndItsMailboxIsDrained) {
  ASSERT_EQ(kill(demo->pid(), SIGSTOP), 0);
  ASSERT_NO_FATAL_FAILURE(
      put(mail(demo->pid(), rt::MAIL_PING, 1)));  // queued before the SET, never taken
  double took;
  EXPECT_EQ(set_level(5, &took), -1);
  EXPECT_GE(took, 9.5);
  EXPECT_LT(took, 12.0);
  EXPECT_EQ(take(demo->pid()), "");
}

// The exit is awaited before the SET, so that the process is already gone when write_mail looks
// for it.
TEST_F(DemoAgentSet, KilledAgentIsRefusedAtOnce) {
  ASSERT_EQ(kill(demo->pid(), SIGKILL), 0);
  ASSERT_NE(demo->wait_exit(5000), -1);
  double took;
  EXPECT_EQ(set_level(5, &took), -1);
  EXPECT_LT(took, 1.0);
  EXPECT_EQ(take(demo->pid()), "");
}

}  // namespace
