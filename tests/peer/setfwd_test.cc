// SET forwarding against a scripted agent: the test process is the peer (its queue, its pid),
// a sleeping child lends the agent a living mailbox, a thread answers that mailbox.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "peer/mibdefs.h"
#include "peer/request.h"
#include "runtime/agentmsg.h"
#include "tests/peer/inprocess.h"
#include "tests/peer/mail_agent.h"
#include "tests/support/host_registry.h"
#include "tests/support/registry_files.h"

namespace {

using sbxtest::HO;
using sbxtest::num_item;
using sbxtest::text_item;

// Passes SETs to peer::answer_request and checks both the reply and the mail that the object's
// owner receives. The fixture writes registry objects owned by the child's pid, and
// register_agent() connects that pid to the peer. ScriptedAgent takes the mail for the pid on its
// own thread, records each SET and answers it. An accepted SET makes two mails with the same
// value, a check marked OP_GET and then the apply marked OP_SET. The peer waits for the answers
// inside set(), so the scripted agent has to be running before an accepted SET is sent.
struct SeenSet {
  int32_t operation;
  std::string reg_name;
  uint32_t item_index;
  std::string value;
};

// Answers the agent's mailbox: each SET with the next command of the script (0: no answer).
class ScriptedAgent {
 public:
  ScriptedAgent(int mbox, std::vector<int> script) : mbox_(mbox), script_(std::move(script)) {
    // The thread starts in the constructor's body, when the mutex, the script and the list that
    // run() uses already exist.
    thread_ = std::thread([this] { run(); });
  }
  // The join has to finish before the members go, because run() uses them until it sees done_.
  ~ScriptedAgent() {
    done_ = true;
    thread_.join();
  }
  // Returns a copy made under the lock, so a test can look at it while the thread is still
  // receiving.
  std::vector<SeenSet> seen() {
    std::lock_guard<std::mutex> hold(lock_);
    return seen_;
  }

 private:
  void run() {
    int q = rt::mbox_open(nullptr);
    unsigned char buf[rt::PEER_MAIL_MAX];
    std::size_t next = 0;
    while (!done_) {
      int n = rt::mbox_receive(q, mbox_, buf, sizeof buf, true);
      // Zero or less counts as no mail. The pause keeps the loop from spinning, and done_ is
      // looked at again after it.
      if (n <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      rt::mail_header h;
      std::memcpy(&h, buf, sizeof h);
      // Mail of another command, or a SET that does not decode, is skipped without using up an
      // entry of the script.
      if (h.command.get() != rt::MAIL_SET) continue;
      rt::SetRequest r;
      if (rt::set_mail_decode(buf, static_cast<size_t>(n), r) != rt::MailDecode::ok) continue;
      {
        std::lock_guard<std::mutex> hold(lock_);
        // The mail is recorded before it is answered, so once set() has its answer, seen() already
        // holds the entry. The explicit length keeps NUL bytes in the value.
        seen_.push_back({r.operation, r.regname, r.item_index,
                         std::string(reinterpret_cast<const char *>(r.value), r.value_length)});
      }
      // Past the end of the script each SET is acknowledged, so an empty script accepts
      // everything.
      int answer = next < script_.size() ? script_[next++] : rt::MAIL_ACK;
      // The answer goes back to the sender with the request's own tid.
      if (answer != 0) peertest::send_mail(h.sender.get(), answer, mbox_, "", h.tid.get());
    }
  }

  int mbox_;
  std::vector<int> script_;
  std::atomic<bool> done_{false};
  std::mutex lock_;
  std::vector<SeenSet> seen_;
  std::thread thread_;
};

class SetForwardTest : public peertest::InProcessPeer {
 protected:
  void SetUp() override {
    InProcessPeer::SetUp();
    ASSERT_EQ(peer::get_mib_defs(), 0);
    agent_ = sbxtest::Child({"/bin/sleep", "60"});
    // The items cover three cases by position: 0 is not made writable, 1 is a writable 16-byte
    // STRING, and 2 is writable but disabled.
    sbxtest::write_object(
        "host/info",
        {text_item("vltHoName", rt::ITEM_STRING, "box"),
         text_item("vltHoSystemRole", rt::ITEM_STRING, "web", 16, rt::ACCESS_RDWR),
         text_item("vltHoSystemRoleDetail", rt::ITEM_STRING, "", 16, rt::ACCESS_RDWR,
                   rt::STATUS_DISABLED)},
        agent_.pid());
    sbxtest::write_object("host/misc",
                          {num_item("vltHoOsCommonPollFreq", rt::ITEM_SIGNED, 30, rt::ACCESS_RDWR)},
                          agent_.pid());
  }
  void TearDown() override {
    peer::free_mib_defs();
    InProcessPeer::TearDown();
  }
  void register_agent() {
    // The explicit length 6 keeps the NUL after "hostd" in the mail. The sender is the pid that
    // owns the registry objects, which is how the peer can match the two.
    std::string m = mail(rt::PEER_MBOX, rt::MAIL_CONNECT, agent_.pid(), std::string("hostd\0", 6));
    ASSERT_EQ(
        peer::do_connect(reinterpret_cast<unsigned char *>(m.data()), static_cast<int>(m.size())),
        0);
  }
  // Fills both the value bytes and int_value, and leaves the result of answer_request in ok_. The
  // copy is unchecked, so value must fit in req.value.
  rt::RouterData set(const std::string &oid, const std::string &value, int32_t integer = 0) {
    rt::RouterData req = sbxtest::request(rt::REQ_SET, oid);
    std::memcpy(req.value, value.data(), value.size());
    req.value_length = static_cast<uint32_t>(value.size());
    req.int_value = integer;
    rt::RouterData reply;
    ok_ = peer::answer_request(req, reply);
    return reply;
  }

  sbxtest::Child agent_;
  bool ok_ = false;
};

TEST_F(SetForwardTest, CheckThenApplyThenAnswer) {
  ASSERT_NO_FATAL_FAILURE(register_agent());
  ScriptedAgent agent(agent_.pid(), {rt::MAIL_ACK, rt::MAIL_ACK});
  rt::RouterData reply = set(HO + "2.2.6.0", "database");
  ASSERT_TRUE(ok_);
  EXPECT_EQ(reply.value_type, rt::ROUTER_VALUE_OCTETS);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(reply.value), reply.value_length), "database");
  EXPECT_EQ(sbxtest::text(reply), HO + "2.2.6.0");
  auto seen = agent.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].operation, rt::OP_GET);
  EXPECT_EQ(seen[1].operation, rt::OP_SET);
  for (const auto &s : seen) {
    EXPECT_EQ(s.reg_name, "host/info");
    // Item indexes count from 0, so the second item of host/info is 1.
    EXPECT_EQ(s.item_index, 1u);
    EXPECT_EQ(s.value, "database");
  }
}

TEST_F(SetForwardTest, IntegerItemsTakeTheIntegerValue) {
  ASSERT_NO_FATAL_FAILURE(register_agent());
  ScriptedAgent agent(agent_.pid(), {});
  rt::RouterData reply = set(HO + "2.1.4.1.0", "", 45);
  ASSERT_TRUE(ok_);
  EXPECT_EQ(reply.value_type, rt::ROUTER_VALUE_INTEGER);
  EXPECT_EQ(reply.int_value, 45);
  ASSERT_EQ(agent.seen().size(), 2u);
  // The integer 45 is 0x2d and travels as four bytes, lowest first.
  EXPECT_EQ(agent.seen()[0].value, std::string("\x2d\0\0\0", 4));
}

TEST_F(SetForwardTest, OidValuesTravelAsTheItemsDottedText) {
  sbxtest::write_object(
      "threshold/entry.1",
      {text_item("vltMeAlarmVariable", rt::ITEM_OID, "1.3.6.1", 32, rt::ACCESS_RDWR)},
      agent_.pid());
  ASSERT_NO_FATAL_FAILURE(register_agent());
  ScriptedAgent agent(agent_.pid(), {});
  const uint32_t words[] = {1, 3, 6, 1, 4294967295u};
  rt::RouterData reply = set("1.3.6.1.4.1.94761.10.2.2.2.1.3.1",
                             std::string(reinterpret_cast<const char *>(words), sizeof words));
  ASSERT_TRUE(ok_);
  EXPECT_EQ(reply.value_type, rt::ROUTER_VALUE_OID);
  ASSERT_EQ(agent.seen().size(), 2u);
  // The five words arrive as 20 bytes and leave as text. Each word is printed as a signed number,
  // so 4294967295 becomes -1; the ten characters and their NUL make 11.
  EXPECT_EQ(agent.seen()[0].value, std::string("1.3.6.1.-1\0", 11));
  set("1.3.6.1.4.1.94761.10.2.2.2.1.3.1", "abc");  // not whole words
  EXPECT_FALSE(ok_);
}

TEST_F(SetForwardTest, RefusalsSendNoMail) {
  ASSERT_NO_FATAL_FAILURE(register_agent());
  // This agent would acknowledge any SET it received, so a refusal below can come only from the
  // peer.
  ScriptedAgent agent(agent_.pid(), {});
  struct {
    const char *name;
    std::string oid;
    std::string value;
    int32_t error = 0;  // the SNMP error the reply asks for
  } cases[] = {
      {"read-only item", HO + "2.2.1.0", "x"},
      {"disabled item", HO + "2.2.7.0", "x"},
      {"16 characters in a 16-byte STRING", HO + "2.2.6.0", std::string(16, 'r')},
      {"no such object", HO + "2.13.1.0", "1"},
      {"scalar at .1", HO + "2.2.6.1", "x"},
      // A STRING keeps text up to a NUL: such a value would be stored cut.
      {"NUL inside a STRING", HO + "2.2.6.0", std::string("AAA\0AAA", 7),
       rt::ROUTER_ERROR_WRONG_VALUE},
      {"NUL at a STRING's end", HO + "2.2.6.0", std::string("AAA\0", 4),
       rt::ROUTER_ERROR_WRONG_VALUE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    rt::RouterData reply = set(c.oid, c.value);
    EXPECT_FALSE(ok_);
    EXPECT_EQ(reply.value_type, rt::ROUTER_VALUE_ERROR);
    EXPECT_EQ(reply.oid_length, 0u);
    EXPECT_EQ(reply.int_value, c.error);
  }
  // 15 characters still fit.
  set(HO + "2.2.6.0", std::string(15, 'r'));
  // 15 characters and the closing NUL fill the 16 bytes exactly, which is why 16 characters were
  // refused above.
  EXPECT_TRUE(ok_);
  // These two mails are the check and the apply of the accepted SET, which proves that the refused
  // cases before it sent none.
  EXPECT_EQ(agent.seen().size(), 2u);
}

TEST_F(SetForwardTest, OnlyRegisteredLivingAgentsGetMail) {
  // The agent keeps the pid by value and goes on answering after the child is killed, so the
  // second refusal has to come from the peer noticing that the process is gone.
  ScriptedAgent agent(agent_.pid(), {});
  set(HO + "2.2.6.0", "db");
  EXPECT_FALSE(ok_);  // not registered
  ASSERT_NO_FATAL_FAILURE(register_agent());
  agent_.stop(SIGKILL);
  set(HO + "2.2.6.0", "db");
  EXPECT_FALSE(ok_);  // registered, but gone
  EXPECT_TRUE(agent.seen().empty());
}

TEST_F(SetForwardTest, ARefusalOfEitherPassIsAnError) {
  ASSERT_NO_FATAL_FAILURE(register_agent());
  {
    // The inner block ends this agent before the next one starts; two threads on one mailbox would
    // take each other's mail.
    ScriptedAgent agent(agent_.pid(), {rt::MAIL_NAK});
    set(HO + "2.2.6.0", "db");
    EXPECT_FALSE(ok_);
    EXPECT_EQ(agent.seen().size(), 1u);  // no apply pass after a refused check
  }
  {
    ScriptedAgent agent(agent_.pid(), {rt::MAIL_ACK, rt::MAIL_NAK});
    set(HO + "2.2.6.0", "db");
    EXPECT_FALSE(ok_);
    // The check was accepted and the apply was sent, yet its refusal alone makes the whole SET
    // fail.
    EXPECT_EQ(agent.seen().size(), 2u);
  }
}

}  // namespace
