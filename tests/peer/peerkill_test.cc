// The peer killed outright (SIGKILL) while agents run: the agents keep polling, register with
// the next peer, and no message queue outlives the peers that made them.
#include <gtest/gtest.h>
#include <sys/msg.h>
#include <sys/wait.h>

#include <csignal>
#include <memory>
#include <string>

#include "runtime/paths.h"
#include "tests/peer/mail_agent.h"
#include "tests/peer/peer_process.h"
#include "tests/support/fixtures.h"

namespace {

bool queue_exists(int id) {
  struct msqid_ds ds;
  return msgctl(id, IPC_STAT, &ds) == 0;
}

class PeerKill : public ::testing::Test {
 protected:
  void SetUp() override { sbxtest::mkdirs(rt::suite_path(rt::REGISTRY_ROOT)); }
  std::string file(const char *reg_name) const {
    return rt::suite_path(rt::REGISTRY_ROOT) + "/" + reg_name;
  }
  // True once the file's bytes differ from what they were when called.
  bool rewritten(const std::string &path, int ms = 5000) {
    std::string before = sbxtest::read_file(path);
    return !before.empty() &&
           sbxtest::eventually([&] { return sbxtest::read_file(path) != before; }, ms);
  }
  sbxtest::TempRoot root;
};

TEST_F(PeerKill, AgentsOutliveAKilledPeerAndNoQueueIsLeft) {
  auto first = std::make_unique<peertest::PeerProcess>(root, "first");
  ASSERT_TRUE(first->started());
  const int first_queue = peertest::current_queue();
  ASSERT_GE(first_queue, 0);

  peertest::DaemonProcess demo(root, "sbxdemoagent", {"-p", "1"}, "demo");
  peertest::DaemonProcess alarms(root, "sbxalarmagent", {"-p", "1"}, "alarms");
  ASSERT_TRUE(demo.find_pid());
  ASSERT_TRUE(alarms.find_pid());
  ASSERT_TRUE(first->err_has(peertest::connect_line("sbxdemoagent"), 10000));
  ASSERT_TRUE(first->err_has(peertest::connect_line("sbxalarmagent"), 10000));

  ASSERT_EQ(kill(first->pid(), SIGKILL), 0);
  int st = first->wait_exit(5000);
  ASSERT_TRUE(WIFSIGNALED(st));
  // The killed peer could not remove its queue; the agents go on regardless.
  EXPECT_TRUE(queue_exists(first_queue));
  EXPECT_TRUE(rewritten(file("demo/scalar")));
  EXPECT_TRUE(demo.running());
  EXPECT_TRUE(alarms.running());

  // The next peer replaces the stale queue on the same key, and both agents find it.
  auto second = std::make_unique<peertest::PeerProcess>(root, "second");
  ASSERT_TRUE(second->started());
  EXPECT_FALSE(queue_exists(first_queue));
  const int second_queue = peertest::current_queue();
  EXPECT_GE(second_queue, 0);
  EXPECT_NE(second_queue, first_queue);
  EXPECT_TRUE(second->err_has(peertest::connect_line("sbxdemoagent"), 30000)) << second->err();
  EXPECT_TRUE(second->err_has(peertest::connect_line("sbxalarmagent"), 30000)) << second->err();
  EXPECT_TRUE(rewritten(file("demo/scalar")));

  // Its orderly stop removes its queue: nothing is left on the key.
  ASSERT_EQ(kill(second->pid(), SIGTERM), 0);
  st = second->wait_exit(10000);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_FALSE(queue_exists(second_queue));
  EXPECT_LT(peertest::current_queue(), 0);
  EXPECT_TRUE(demo.running());
  EXPECT_TRUE(alarms.running());
}

}  // namespace
