/*
 * Exercises the mailbox calls on a real System V message queue, where a mail's destination travels
 * as the message type and the rest as the message text. The fixture gives each test a private root
 * and a fresh queue; mail_for() builds a mail, and send() and receive() pass it through that
 * queue. Tests outside the fixture cover opening without a queue, the claiming of queue keys
 * between roots, and the tid sequence. A receive returns the mail's length, 0 when nothing came,
 * or -1 on an error.
 */
#include "runtime/vipclib.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "runtime/le.h"
#include "runtime/paths.h"
#include "runtime/vipc.h"
#include "tests/support/fixtures.h"

namespace {

using rt::mail_header;

// A private root and a queue of its own, removed at the end.
class MailboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue_ = rt::MailQueue::create();
    ASSERT_TRUE(queue_.valid());
  }

  // A mail of total length bytes for mailbox dest; the body counts up from 1.
  static std::string mail_for(int32_t dest, int32_t command, size_t length, int32_t tid = 7) {
    // Each body byte holds its own offset, wrapped at 256, so a shifted or shortened copy is
    // noticed.
    std::string m(length, '\0');
    for (size_t i = rt::MAIL_HEADER_SIZE; i < length; ++i) m[i] = static_cast<char>(i);
    mail_header h{};
    h.dest.set(dest);
    h.handle.set(99);
    h.sender.set(static_cast<int32_t>(getpid()));
    h.tid.set(tid);
    h.command.set(command);
    // The smaller of both sizes is copied, so a length below the header size cannot write past the
    // string.
    std::memcpy(m.data(), &h, std::min(length, sizeof h));
    return m;
  }

  int send(const std::string &m) { return rt::mbox_send(queue_.handle(), m.data(), m.size()); }

  // Not waiting is the default, so a missing mail fails the test instead of hanging it.
  int receive(long mailbox, void *buf, size_t size, bool no_wait = true) {
    return rt::mbox_receive(queue_.handle(), mailbox, buf, size, no_wait);
  }

  // Declared before queue_ because the queue's key comes from a directory below this root, which
  // therefore also outlives the queue object.
  sbxtest::TempRoot root_;
  rt::MailQueue queue_;
};

TEST_F(MailboxTest, HeaderOnlyReplyTravelsAsSixteenTextBytes) {
  std::string m = mail_for(getpid(), rt::MAIL_ACK, rt::MAIL_HEADER_SIZE);
  // The result counts the whole mail, 20 bytes, although 16 go out as text: the 4-byte destination
  // becomes the message type.
  ASSERT_EQ(send(m), 20);

  // On the queue: type = destination, text = the mail from offset 4.
  struct {
    long type;
    unsigned char text[64];
  } raw;
  // The size covers the text without the type field, and type 0 takes the first message for any
  // mailbox. This removes the mail, hence the second send below.
  ssize_t n = msgrcv(queue_.handle(), &raw, sizeof raw.text, 0, IPC_NOWAIT);
  ASSERT_EQ(n, 16);
  EXPECT_EQ(raw.type, getpid());
  EXPECT_EQ(std::memcmp(raw.text, m.data() + 4, 16), 0);

  ASSERT_EQ(send(m), 20);
  unsigned char buf[rt::AGENT_MAIL_MAX];
  ASSERT_EQ(receive(getpid(), buf, sizeof buf), 20);
  EXPECT_EQ(std::memcmp(buf, m.data(), 20), 0);
}

TEST_F(MailboxTest, BodyArrivesWhole) {
  std::string m = mail_for(getpid(), rt::MAIL_CONNECT, 300);
  ASSERT_EQ(send(m), 300);
  unsigned char buf[rt::AGENT_MAIL_MAX];
  ASSERT_EQ(receive(getpid(), buf, sizeof buf), 300);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 300), m);
}

TEST_F(MailboxTest, NoWaitOnEmptyMailboxLeavesBufferAlone) {
  unsigned char buf[64];
  std::memset(buf, 0xAB, sizeof buf);
  // An empty mailbox is no error: 0 is distinct from the -1 of a failed call.
  EXPECT_EQ(receive(getpid(), buf, sizeof buf), 0);
  for (unsigned char c : buf) ASSERT_EQ(c, 0xAB);
}

TEST_F(MailboxTest, ReceiveTakesOnlyItsOwnMailbox) {
  ASSERT_EQ(send(mail_for(rt::PEER_MBOX, rt::MAIL_CONNECT, 24)), 24);
  unsigned char buf[64];
  EXPECT_EQ(receive(getpid(), buf, sizeof buf), 0);
  EXPECT_EQ(receive(rt::PEER_MBOX, buf, sizeof buf), 24);
  mail_header h;
  std::memcpy(&h, buf, sizeof h);
  EXPECT_EQ(h.dest.get(), rt::PEER_MBOX);
  EXPECT_EQ(h.command.get(), rt::MAIL_CONNECT);
}

TEST_F(MailboxTest, OversizedMailIsDroppedAndTheNextOneArrives) {
  // msgrcv() refuses a message larger than the buffer and leaves it queued, where it would block
  // the mailbox for good. The receiver has to discard it and go on to the 20-byte mail in the same
  // call.
  ASSERT_EQ(send(mail_for(getpid(), rt::MAIL_SET, 600, 1)), 600);
  ASSERT_EQ(send(mail_for(getpid(), rt::MAIL_PING, 20, 2)), 20);
  unsigned char buf[100];
  testing::internal::CaptureStderr();
  int n = receive(getpid(), buf, sizeof buf);
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(n, 20);
  mail_header h;
  std::memcpy(&h, buf, sizeof h);
  EXPECT_EQ(h.tid.get(), 2);
  EXPECT_NE(log.find("dropped a mail longer than 100 bytes"), std::string::npos) << log;
  EXPECT_EQ(receive(getpid(), buf, sizeof buf), 0) << "the long mail must be gone";
}

TEST_F(MailboxTest, BadSendsFail) {
  // Three bytes cannot even hold the destination field.
  EXPECT_EQ(rt::mbox_send(queue_.handle(), "abc", 3), -1);
  EXPECT_EQ(send(mail_for(0, rt::MAIL_PING, 20)), -1) << "message type 0 is not a mailbox";
  EXPECT_STRNE(rt::mbox_strerror(0), "");
  EXPECT_EQ(rt::mbox_send(-1, mail_for(getpid(), rt::MAIL_PING, 20).data(), 20), -1);
}

// volatile sig_atomic_t is what a signal handler may portably write while the main code reads it.
volatile sig_atomic_t alarms = 0;
void on_alarm(int) { alarms = alarms + 1; }

// SIGALRM without restart, as the agent installs it; the previous handler comes back.
struct AlarmHandler {
  AlarmHandler() {
    struct sigaction sa {};
    sa.sa_handler = on_alarm;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, &old);
    alarms = 0;
  }
  ~AlarmHandler() {
    // The pending alarm goes first: a SIGALRM arriving after the old handler is back could end the
    // process if that is the default action.
    alarm(0);
    sigaction(SIGALRM, &old, nullptr);
  }
  struct sigaction old {};
};

TEST_F(MailboxTest, AlarmEndsBlockingReceiveWithZero) {
  AlarmHandler h;
  alarm(1);
  unsigned char buf[64];
  // The interrupted wait counts as "no mail". The alarm count of 1 proves that the call really
  // waited for the signal.
  EXPECT_EQ(receive(getpid(), buf, sizeof buf, false), 0);
  EXPECT_EQ(alarms, 1);
}

TEST_F(MailboxTest, SendKeepsThePendingAlarm) {
  AlarmHandler h;
  alarm(7);
  ASSERT_EQ(send(mail_for(getpid(), rt::MAIL_PING, 20)), 20);
  // alarm(0) cancels the alarm and returns the seconds left, 6 or 7 depending on rounding. A send
  // that used the timer without putting it back would show here.
  unsigned left = alarm(0);
  EXPECT_GE(left, 6u);
  EXPECT_LE(left, 7u);
  EXPECT_EQ(alarms, 0);

  // With no alarm pending, none is armed by the send.
  ASSERT_EQ(send(mail_for(getpid(), rt::MAIL_PING, 20)), 20);
  EXPECT_EQ(alarm(0), 0u);
}

TEST_F(MailboxTest, CreateReplacesAStaleQueue) {
  ASSERT_EQ(send(mail_for(getpid(), rt::MAIL_PING, 20)), 20);
  int old_handle = queue_.handle();
  // Same root, so same key: create() has to remove the queue holding the unread mail before it can
  // make an empty one.
  rt::MailQueue fresh = rt::MailQueue::create();
  ASSERT_TRUE(fresh.valid());
  EXPECT_NE(fresh.handle(), old_handle);
  struct msqid_ds ds;
  EXPECT_NE(msgctl(old_handle, IPC_STAT, &ds), 0) << "the stale queue is gone";
  ASSERT_EQ(msgctl(fresh.handle(), IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.msg_qnum, 0u);
  EXPECT_EQ(ds.msg_perm.mode & 0777, 0600);
  EXPECT_EQ(rt::mbox_open(nullptr), fresh.handle());
}

// Raising the limit needs CAP_SYS_RESOURCE; without it the queue stays and the failure is logged.
TEST_F(MailboxTest, CreateRaisesTheByteLimitOrSaysWhy) {
  testing::internal::CaptureStderr();
  // SetUp() has created a queue already, but without capturing its log, so a second create() runs
  // here.
  rt::MailQueue fresh = rt::MailQueue::create();
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(fresh.valid());
  struct msqid_ds ds;
  ASSERT_EQ(msgctl(fresh.handle(), IPC_STAT, &ds), 0);
  unsigned long mnb = std::stoul(sbxtest::read_file("/proc/sys/kernel/msgmnb"));
  // The queue asks for 4096 bytes above the system default. Either outcome passes, but the log
  // must match it: silent when raised, an errno line when refused.
  if (ds.msg_qbytes == mnb + 4096) {
    EXPECT_EQ(log, "");
  } else {
    EXPECT_EQ(ds.msg_qbytes, mnb);
    EXPECT_NE(log.find("msgctl IPC_SET failed, errno = "), std::string::npos) << log;
  }
}

TEST_F(MailboxTest, OpenCloseAndRemove) {
  EXPECT_EQ(rt::mbox_open("ignored"), queue_.handle());
  EXPECT_EQ(rt::mbox_close(queue_.handle(), 0), 0);
  EXPECT_EQ(rt::mbox_open(nullptr), queue_.handle()) << "close without the flag keeps it";
  // The flag 1 removes the queue for everyone, so the handle is stale afterwards and a second
  // removal fails.
  EXPECT_EQ(rt::mbox_close(queue_.handle(), 1), 0);
  EXPECT_EQ(rt::mbox_open(nullptr), -1);
  EXPECT_EQ(rt::mbox_remove(queue_.handle()), -1);
}

TEST(MailboxNoQueue, OpenFailsWithoutQueueOrAnchor) {
  sbxtest::TempRoot root;  // makes the anchor
  EXPECT_EQ(rt::mbox_open(nullptr), -1) << "anchor, but no queue";
  // ftok() needs an existing path, so this failure comes before any queue is looked up, unlike the
  // one above.
  std::filesystem::remove(rt::suite_path(rt::FOUNDATION_DIR));
  EXPECT_EQ(rt::mbox_open(nullptr), -1) << "no anchor directory";
}

// Tests side by side must never meet on one queue: a key another claim holds, or a queue left
// on it, makes the anchor anew.
TEST(MailboxKeys, ARootNeverTakesAKeyThatIsClaimedOrHoldsAQueue) {
  sbxtest::TempRoot root;
  // ftok() mixes only some bits of inode and device with the project id, so two different
  // directories can end up with the same key.
  auto key_of = [](const std::string &dir) { return ftok(dir.c_str(), rt::MBOX_PROJECT_ID); };
  std::string first = root.root() + "/first", second = root.root() + "/second";
  // The claim lasts as long as the returned descriptor stays open.
  int held = sbxtest::claim_queue_key(root.root(), first);
  ASSERT_GE(held, 0);
  // A link to the first anchor has its key.
  ASSERT_EQ(symlink(first.c_str(), second.c_str()), 0);
  int other = sbxtest::claim_queue_key(root.root(), second);
  ASSERT_GE(other, 0);
  EXPECT_NE(key_of(second), key_of(first));
  // symlink_status() does not follow links, so this shows that the link itself was replaced by a
  // real directory.
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(second)));
  // Once the claim ends, a queue left on the key still keeps it from a new claim.
  close(held);
  int queue = msgget(key_of(first), IPC_CREAT | IPC_EXCL | 0600);
  ASSERT_GE(queue, 0);
  // Saved now, because the claim below makes the directory anew and key_of(first) then gives
  // another key.
  key_t left = key_of(first);
  int again = sbxtest::claim_queue_key(root.root(), first);
  EXPECT_NE(key_of(first), left);
  EXPECT_LT(msgget(key_of(first), 0), 0);
  // System V queues outlive the process, and no MailQueue owns this one.
  msgctl(queue, IPC_RMID, nullptr);
  close(again);
  close(other);
}

TEST_F(MailboxTest, RemovalEndsAWaitingReceiveWithAnError) {
  // Starts at 1, which neither an empty receive nor an error returns. It is read only after
  // join(), so the threads do not race on it.
  int result = 1;
  std::thread waiter([&] {
    unsigned char buf[64];
    result = rt::mbox_receive(queue_.handle(), getpid(), buf, sizeof buf, false);
  });
  // Gives the thread time to block in the receive. If it were slower, the receive would find the
  // queue gone and still return -1.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(rt::mbox_remove(queue_.handle()), 0);
  waiter.join();
  EXPECT_EQ(result, -1);
}

TEST(MailboxTid, RunsFromOneAndWrapsToOne) {
  // Results stay within 1 to INT32_MAX: 41 gives 42, while zero, negative values and the maximum
  // give 1. Adding one to the maximum would overflow.
  EXPECT_EQ(rt::mbox_tid_after(0), 1);
  EXPECT_EQ(rt::mbox_tid_after(41), 42);
  EXPECT_EQ(rt::mbox_tid_after(-5), 1);
  EXPECT_EQ(rt::mbox_tid_after(INT32_MAX), 1);
  // The first number depends on what this process has drawn before, so only its sign and its
  // successor are checked.
  int32_t a = rt::mbox_next_tid();
  int32_t b = rt::mbox_next_tid();
  EXPECT_GT(a, 0);
  EXPECT_EQ(b, rt::mbox_tid_after(a));
}

}  // namespace
