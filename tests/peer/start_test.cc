// Start-up of the real daemon: the queue, the threads and their signal masks, the single-peer
// lock, a stale queue.
#include <gtest/gtest.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/paths.h"
#include "runtime/vipc.h"
#include "tests/peer/peer_process.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;

// Starts the peer as a separate process under a temporary root and examines it from outside,
// through /proc, System V queue calls, its exit status and its error output. The registry
// directory is made before each start, because the daemon makes it its working directory. The
// queue's key comes from a path under the root, so a test can find the daemon's queue or put one
// there beforehand.
class PeerStart : public ::testing::Test {
 protected:
  void SetUp() override { sbxtest::mkdirs(rt::suite_path(rt::REGISTRY_ROOT)); }
  sbxtest::TempRoot root;
};

// The thread sanitizer runs threads of its own in every process it watches; they block every
// signal, so they count among the masked ones.
#if defined(__SANITIZE_THREAD__)
#define SBX_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SBX_TSAN 1
#endif
#endif
#ifdef SBX_TSAN
// Allows more than three threads in the mask test when the sanitizer adds its own.
constexpr bool SANITIZER_THREADS = true;
#else
constexpr bool SANITIZER_THREADS = false;
#endif

// Blocked-signal masks of every thread of a process, from /proc.
std::vector<unsigned long long> thread_masks(pid_t pid) {
  // SigBlk is a hexadecimal mask in which signal n is bit n - 1. A thread that ends before its
  // status is opened adds no entry.
  std::vector<unsigned long long> masks;
  for (const auto &task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream in(task.path() / "status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("SigBlk:", 0) == 0) masks.push_back(std::stoull(line.substr(7), nullptr, 16));
  }
  return masks;
}

TEST_F(PeerStart, DetachesCreatesPrivateQueueAndEntersRegistryRoot) {
  peertest::PeerProcess peer(root);
  EXPECT_EQ(peer.starter_status(), 0);
  ASSERT_TRUE(peer.started());

  int q = peertest::current_queue();
  ASSERT_GE(q, 0);
  struct msqid_ds ds;
  ASSERT_EQ(msgctl(q, IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.msg_perm.mode & 0777, 0600);
  EXPECT_EQ(ds.msg_qnum, 0u);

  char cwd[PATH_MAX];
  ssize_t n =
      readlink(("/proc/" + std::to_string(peer.pid()) + "/cwd").c_str(), cwd, sizeof cwd - 1);
  ASSERT_GT(n, 0);
  // readlink() writes no terminator, so one byte of the buffer was held back for it.
  cwd[n] = '\0';
  EXPECT_EQ(fs::canonical(cwd), fs::canonical(rt::suite_path(rt::REGISTRY_ROOT)));
}

TEST_F(PeerStart, OnlyTheMainThreadTakesSignals) {
  peertest::PeerProcess peer(root);
  ASSERT_TRUE(peer.started());
  std::vector<unsigned long long> masks;
  // The threads do not all exist at once after the start, so the masks are read again until the
  // count is right.
  ASSERT_TRUE(sbxtest::eventually([&] {
    masks = thread_masks(peer.pid());
    return masks.size() == 3 || (SANITIZER_THREADS && masks.size() > 3);
  }));
  // SIGTERM is 15, so its bit is 1 << 14.
  const unsigned long long term = 1ull << (SIGTERM - 1), intr = 1ull << (SIGINT - 1),
                           alrm = 1ull << (SIGALRM - 1);
  int open_threads = 0;
  for (unsigned long long m : masks) {
    if ((m & (term | intr | alrm)) == 0) {
      ++open_threads;
    } else {
      // A thread that blocks only some of the three signals fails here: it must block all or none.
      EXPECT_EQ(m & (term | intr | alrm), term | intr | alrm);
    }
  }
  EXPECT_EQ(open_threads, 1);
}

TEST_F(PeerStart, SecondPeerExitsWithoutTouchingTheFirst) {
  peertest::PeerProcess first(root, "first");
  ASSERT_TRUE(first.started());
  int q = peertest::current_queue();
  ASSERT_GE(q, 0);
  // A mail waiting on the first peer's queue must survive the second start.
  struct {
    long type;
    char text[16];
  } msg = {12345, {}};
  // The size given to msgsnd() leaves out the leading type field.
  ASSERT_EQ(msgsnd(q, &msg, sizeof msg.text, IPC_NOWAIT), 0);

  peertest::PeerProcess second(root, "second");
  EXPECT_EQ(second.starter_status(), 0);
  ASSERT_TRUE(second.find_pid());
  // The starter reports 0 even for a second peer, so the refusal shows only in the daemon's own
  // exit status.
  int st = second.wait_exit(5000);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 1);
  EXPECT_NE(second.err().find("another peer manager holds"), std::string::npos);

  EXPECT_EQ(peertest::current_queue(), q);
  struct msqid_ds ds;
  ASSERT_EQ(msgctl(q, IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.msg_qnum, 1u);
  EXPECT_EQ(kill(first.pid(), 0), 0);
  // kill() with signal 0 also succeeds for a process that has exited but was not reaped, so this
  // checks that the first peer has not ended.
  EXPECT_EQ(first.wait_exit(0), -1);
}

TEST_F(PeerStart, StaleQueueIsReplaced) {
  key_t key = ftok(rt::suite_path(rt::FOUNDATION_DIR).c_str(), rt::MBOX_PROJECT_ID);
  // IPC_EXCL makes the call fail if the key already has a queue, so the stale one is surely the
  // test's own.
  int stale = msgget(key, IPC_CREAT | IPC_EXCL | 0600);
  ASSERT_GE(stale, 0);
  struct {
    long type;
    char text[8];
  } msg = {1, {}};
  ASSERT_EQ(msgsnd(stale, &msg, sizeof msg.text, IPC_NOWAIT), 0);

  peertest::PeerProcess peer(root);
  ASSERT_TRUE(peer.started());
  int q = peertest::current_queue();
  EXPECT_GE(q, 0);
  EXPECT_NE(q, stale);
  struct msqid_ds ds;
  // IPC_STAT fails on the old id because that queue was removed, not just emptied.
  EXPECT_NE(msgctl(stale, IPC_STAT, &ds), 0);
  ASSERT_EQ(msgctl(q, IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.msg_qnum, 0u);
}

}  // namespace
