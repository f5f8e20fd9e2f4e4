// The main loop with real agents: registration, mails that leave the peer running, and the
// agents' life across a stop and a new start of the peer.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <string>

#include "runtime/paths.h"
#include "runtime/vipc.h"
#include "tests/peer/mail_agent.h"
#include "tests/peer/peer_process.h"
#include "tests/support/fixtures.h"

namespace {

class PeerLoop : public ::testing::Test {
 protected:
  void SetUp() override { sbxtest::mkdirs(rt::suite_path(rt::REGISTRY_ROOT)); }
  std::string demo_file() const { return rt::suite_path(rt::REGISTRY_ROOT) + "/demo/scalar"; }

  sbxtest::TempRoot root;
};

TEST_F(PeerLoop, MailsThatDoNotStopThePeer) {
  peertest::PeerProcess peer(root);
  ASSERT_TRUE(peer.started());
  ASSERT_EQ(peertest::send_mail(rt::PEER_MBOX, rt::MAIL_DEBUG, getpid()), 0);
  ASSERT_TRUE(peer.err_has("read_mail: received DEBUG on\n"));
  ASSERT_EQ(peertest::send_mail(rt::PEER_MBOX, rt::MAIL_DEBUG, getpid()), 0);
  ASSERT_TRUE(peer.err_has("read_mail: received DEBUG off\n"));
  // A reply outside a wait, a disconnect of nobody, a trap: all taken, none stops the peer.
  ASSERT_EQ(peertest::send_mail(rt::PEER_MBOX, rt::MAIL_ACK, getpid()), 0);
  ASSERT_EQ(peertest::send_mail(rt::PEER_MBOX, rt::MAIL_NAK, getpid()), 0);
  ASSERT_EQ(peertest::send_mail(rt::PEER_MBOX, rt::MAIL_DISCONNECT, getpid(), "nobody"), 0);
  ASSERT_EQ(peertest::send_mail(rt::PEER_MBOX, rt::MAIL_TRAP, getpid(), std::string(300, '\0')), 0);
  // The peer is still there: it answers a registration.
  peertest::MailAgent a("agent_a");
  EXPECT_EQ(a.next(), rt::MAIL_ACK);
  EXPECT_TRUE(peer.running());
  EXPECT_EQ(peer.err().find("Disconnect agent"), std::string::npos);
}

TEST_F(PeerLoop, DemoAgentOutlivesThePeerAndRegistersWithTheNextOne) {
  const std::string connected = peertest::connect_line("sbxdemoagent");
  auto first = std::make_unique<peertest::PeerProcess>(root, "first");
  ASSERT_TRUE(first->started());

  peertest::DaemonProcess demo(root, "sbxdemoagent", {"-p", "1"}, "demo");
  EXPECT_EQ(demo.starter_status(), 0);
  ASSERT_TRUE(demo.find_pid());
  ASSERT_TRUE(first->err_has(connected, 10000));

  kill(first->pid(), SIGTERM);
  int st = first->wait_exit(10000);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 1);
  EXPECT_LT(peertest::current_queue(), 0);

  // The agent dropped its registration only: it runs on and keeps rewriting its objects.
  std::string before = sbxtest::read_file(demo_file());
  ASSERT_FALSE(before.empty());
  EXPECT_TRUE(sbxtest::eventually([&] { return sbxtest::read_file(demo_file()) != before; }, 5000));
  EXPECT_TRUE(demo.running());

  peertest::PeerProcess second(root, "second");
  ASSERT_TRUE(second.started());
  EXPECT_TRUE(second.err_has(connected, 30000));
  EXPECT_TRUE(demo.running());
}

}  // namespace
