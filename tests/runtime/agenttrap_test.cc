// Traps: sent while registered; mailed and kept while not, then delivered after registering.
#include <signal.h>

#include <chrono>
#include <thread>

#include "runtime/vipc.h"
#include "tests/runtime/agent_fixture.h"

namespace agenttest {
namespace {

using namespace std::chrono_literals;

// The records tools/fake-mailx.sh appended: the argument line and the mail text of each.
std::vector<std::string> mails(const std::string &log) {
  std::vector<std::string> out;
  std::string all = sbxtest::read_file(log);
  const std::string end = "--END--\n";
  for (size_t at = 0, stop; (stop = all.find(end, at)) != std::string::npos; at = stop + end.size())
    out.push_back(all.substr(at, stop - at));
  return out;
}

std::string poll_trap_mail(int n) {
  return "ARGS: -s VELTRA Agent Trap Alert root\nTrap-ID=20002\n\npoll trap " + std::to_string(n) +
         "\n";
}

TEST_F(AgentTest, TrapWhileRegisteredGoesToThePeer) {
  ASSERT_NO_FATAL_FAILURE(start_registered());
  ASSERT_EQ(peer().set_int(daemon(), SCALAR, rt::OP_SET, DEMO_LEVEL, 95), rt::MAIL_ACK);
  ASSERT_TRUE(peer().wait_for([](const fakepeer::FakePeer &p) { return !p.traps().empty(); }));
  fakepeer::Trap t = peer().traps()[0];
  const std::string text = "Trap-ID=20001\n\ndemo level 95";
  EXPECT_EQ(t.sender, daemon());
  EXPECT_EQ(t.regname, SCALAR);
  EXPECT_EQ(t.trap_id, 20001);
  EXPECT_EQ(t.index_count, 0);
  EXPECT_EQ(t.ids, std::vector<int32_t>{DEMO_LEVEL});
  EXPECT_EQ(t.text, text);
  EXPECT_EQ(t.total_length, static_cast<int>(273 + 4 + text.size()));
  EXPECT_EQ(t.received_length, t.total_length);
  EXPECT_TRUE(mails(mail_log()).empty()) << "no mail while the peer manager is there";
}

// Each trap raised while unregistered is mailed at once and kept; after the next registration
// the kept traps arrive oldest first, once each.
TEST_F(AgentTest, TrapsWhileUnregisteredAreMailedKeptAndDelivered) {
  ASSERT_NO_FATAL_FAILURE(start_agent({"-p", "1", "-t", "3"}));
  ASSERT_TRUE(sbxtest::eventually([&] { return mails(mail_log()).size() >= 3; }, 6000));
  std::vector<std::string> m = mails(mail_log());
  ASSERT_EQ(m.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m[i], poll_trap_mail(i + 1));

  start_peer();
  ASSERT_TRUE(
      peer().wait_for([](const fakepeer::FakePeer &p) { return p.traps().size() >= 3; }, 12000));
  std::vector<fakepeer::Trap> traps = peer().traps();
  ASSERT_EQ(traps.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(traps[i].text, "Trap-ID=20002\n\npoll trap " + std::to_string(i + 1));
    EXPECT_EQ(traps[i].regname, ROW);
    EXPECT_EQ(traps[i].index, std::vector<int32_t>{1}) << "the row's instance index";
    EXPECT_EQ(traps[i].ids, std::vector<int32_t>{1});
  }
  EXPECT_EQ(peer().connects().size(), 1u);

  // Freed once sent: a new registration brings none of them again.
  ASSERT_EQ(peer().notify(daemon(), rt::MAIL_STOP), 0);
  ASSERT_TRUE(peer().wait_connects(2, 4000));
  EXPECT_EQ(peer().ping(daemon()), rt::MAIL_ACK);
  EXPECT_EQ(peer().traps().size(), 3u);
  EXPECT_EQ(mails(mail_log()).size(), 3u);
}

TEST_F(AgentTest, DisabledTrapsAreNeitherMailedNorKept) {
  ASSERT_NO_FATAL_FAILURE(start_agent({"-p", "1", "-t", "2", "-q"}));
  ASSERT_TRUE(sbxtest::eventually([&] { return int_item(SCALAR, DEMO_POLLS) >= 2; }, 4000));
  start_peer();
  ASSERT_TRUE(peer().wait_connects(1, 5000));
  EXPECT_EQ(peer().ping(daemon()), rt::MAIL_ACK);
  EXPECT_TRUE(peer().traps().empty());
  EXPECT_TRUE(mails(mail_log()).empty());
}

}  // namespace
}  // namespace agenttest
