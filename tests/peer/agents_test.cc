// The agent list: registration and its answer, who may register, withdrawal, the stop mails.
#include "peer/agents.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/peer/inprocess.h"
#include "tests/peer/mail_agent.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Calls the mail handlers directly with mails built here, then reads the answers from the queue by
// the receiver's process id.
class AgentList : public peertest::InProcessPeer {
 protected:
  // A live process whose id serves as an agent's mailbox.
  sbxtest::Child live() { return sbxtest::Child({"/bin/sleep", "30"}); }

  // The body goes in as given, so a test adds the closing NUL itself or leaves it out to try an
  // unterminated name. `sender` is the mailbox that gets registered and answered; `tid` comes back
  // in the answer.
  int connect(int sender, const std::string &body, int tid = 7) {
    std::string m = mail(peer::PEER_MBOX, rt::MAIL_CONNECT, sender, body, tid);
    return peer::do_connect(reinterpret_cast<unsigned char *>(m.data()),
                            static_cast<int>(m.size()));
  }
  // The sender is 1 whichever agent is withdrawn: the entry is found by the name in the body, not
  // by the mailbox.
  int disconnect(const std::string &body) {
    std::string m = mail(peer::PEER_MBOX, rt::MAIL_DISCONNECT, 1, body);
    return peer::do_disconnect(reinterpret_cast<const unsigned char *>(m.data()),
                               static_cast<int>(m.size()));
  }
  // Walks from the head until queue_get returns null, so the result keeps the list's order and
  // comparisons against it check positions too. An empty list gives an empty vector.
  std::vector<std::pair<std::string, int>> listed() {
    std::vector<std::pair<std::string, int>> out;
    rt::queue_node *cursor = peer::agent_list();
    while (auto *e = static_cast<peer::agent_entry *>(
               rt::queue_get(peer::agent_list(), &cursor, rt::QUEUE_GET_NEXT)))
      out.emplace_back(e->name, e->mbox);
    return out;
  }
};

TEST_F(AgentList, ConnectListsTheAgentAndAnswersAck) {
  sbxtest::Child a = live();
  CaptureStderr();
  ASSERT_EQ(connect(a.pid(), std::string("sbxdemo") + '\0', 41), 0);
  EXPECT_NE(GetCapturedStderr().find(peertest::connect_line("sbxdemo")), std::string::npos);

  std::string ack = take(a.pid());
  ASSERT_EQ(ack.size(), rt::MAIL_HEADER_SIZE);
  rt::mail_header h = header(ack);
  // The answer goes to the mailbox that asked and carries its tid, 41, so the agent can match it
  // to its request. The daemon signs as sender 1.
  EXPECT_EQ(h.dest.get(), a.pid());
  EXPECT_EQ(h.handle.get(), queue.handle());
  EXPECT_EQ(h.sender.get(), 1);
  EXPECT_EQ(h.tid.get(), 41);
  EXPECT_EQ(h.command.get(), rt::MAIL_ACK);
  EXPECT_EQ(listed(), (std::vector<std::pair<std::string, int>>{{"sbxdemo", a.pid()}}));
}

TEST_F(AgentList, ReconnectKeepsOneEntryWithTheNewestMailbox) {
  sbxtest::Child a = live(), b = live(), c = live();
  ASSERT_EQ(connect(a.pid(), std::string("one") + '\0'), 0);
  ASSERT_EQ(connect(b.pid(), std::string("two") + '\0'), 0);
  CaptureStderr();
  ASSERT_EQ(connect(c.pid(), std::string("one") + '\0'), 0);
  EXPECT_NE(GetCapturedStderr().find(peertest::connect_line("one")), std::string::npos);
  EXPECT_EQ(header(take(c.pid())).command.get(), rt::MAIL_ACK);
  // The entry is updated in place: "one" stays first but now has the third process's mailbox. A
  // second entry, or the old mailbox, would send later mails to the wrong process.
  EXPECT_EQ(listed(),
            (std::vector<std::pair<std::string, int>>{{"one", c.pid()}, {"two", b.pid()}}));
}

TEST_F(AgentList, ConnectFromAMailboxThatIsNoLiveAgentIsRefused) {
  sbxtest::Child gone = live();
  pid_t dead = gone.pid();
  gone.stop(SIGKILL);
  // None of these may register: -1 and 0 identify no single process, 1 is the daemon's own sender
  // number, getpid() is the process running the peer code, and the last has just been killed.
  for (int sender : {-1, 0, 1, static_cast<int>(getpid()), static_cast<int>(dead)}) {
    SCOPED_TRACE(sender);
    CaptureStderr();
    EXPECT_EQ(connect(sender, std::string("rogue") + '\0'), -1);
    EXPECT_NE(GetCapturedStderr().find(
                  "sbxfdtnpeerd: do_connect: no available mbox: rogue  (PEER4021)\n"),
              std::string::npos);
  }
  EXPECT_TRUE(listed().empty());
  // A refused sender gets no answer, so nothing is left in the queue.
  EXPECT_EQ(queued(), 0u);
}

TEST_F(AgentList, NamesAreCopiedByLengthAndBounded) {
  sbxtest::Child a = live(), b = live(), c = live();
  // Without a NUL the mail's length is the only end of the name, so the copy has to stop there.
  ASSERT_EQ(connect(a.pid(), "unterminated"), 0);
  // 300 letters are cut to 255; the agent is still accepted.
  ASSERT_EQ(connect(b.pid(), std::string(300, 'n')), 0);
  // The first NUL ends the name even when the mail goes on: "behind" is dropped.
  ASSERT_EQ(connect(c.pid(), std::string("cut") + '\0' + "behind"), 0);
  auto l = listed();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0].first, "unterminated");
  EXPECT_EQ(l[1].first, std::string(255, 'n'));
  EXPECT_EQ(l[2].first, "cut");
}

TEST_F(AgentList, DisconnectRemovesOnlyAListedName) {
  sbxtest::Child a = live();
  ASSERT_EQ(connect(a.pid(), std::string("one") + '\0'), 0);
  CaptureStderr();
  // Withdrawing an unknown name is no error: the result is 0, nothing is logged and the listed
  // agent stays.
  EXPECT_EQ(disconnect(std::string("other") + '\0'), 0);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(listed().size(), 1u);
  CaptureStderr();
  EXPECT_EQ(disconnect(std::string("one") + '\0'), 0);
  EXPECT_NE(GetCapturedStderr().find(peertest::disconnect_line("one")), std::string::npos);
  EXPECT_TRUE(listed().empty());
}

TEST_F(AgentList, StopAllSendsHeaderOnlyMailsAndEmptiesTheList) {
  sbxtest::Child a = live(), b = live();
  ASSERT_EQ(connect(a.pid(), std::string("one") + '\0'), 0);
  ASSERT_EQ(connect(b.pid(), std::string("two") + '\0'), 0);
  // The answers to both connects are still queued. Without taking them first, take() in the loop
  // below could return an ACK instead of the stop mail.
  take(a.pid());
  take(b.pid());
  auto *silent = new peer::agent_entry{};  // an entry without a mailbox gets nothing
  std::strcpy(silent->name, "nobox");
  rt::queue_insert(&peer::agent_list(), silent, rt::QUEUE_TAIL);

  EXPECT_EQ(peer::stop_all_agents(rt::MAIL_STOP_ALL), 0);
  EXPECT_TRUE(listed().empty());
  for (pid_t p : {a.pid(), b.pid()}) {
    std::string m = take(p);
    ASSERT_EQ(m.size(), rt::MAIL_HEADER_SIZE);
    EXPECT_EQ(header(m).command.get(), rt::MAIL_STOP_ALL);
    EXPECT_EQ(header(m).sender.get(), 1);
    EXPECT_EQ(header(m).handle.get(), queue.handle());
  }
  // Both ACKs and both stop mails have been taken, so a mail left here would be one sent for the
  // entry without a mailbox.
  EXPECT_EQ(queued(), 0u);
}

TEST_F(AgentList, DumpAgentsListsNameAndMailbox) {
  sbxtest::Child a = live();
  ASSERT_EQ(connect(a.pid(), std::string("one") + '\0'), 0);
  CaptureStdout();
  peer::dump_agents();
  EXPECT_NE(GetCapturedStdout().find("agent: \"one\" mbox=" + std::to_string(a.pid()) + "\n"),
            std::string::npos);
}

TEST_F(AgentList, StartAgentRunsTheNamedProgramWithItsArguments) {
  std::string marker = root.root() + "/started";
  peer::agent_entry e{};
  std::strcpy(e.name, "/bin/sh");
  std::string script = "echo started > \"$0\"", arg = marker;  // -c: $0 is the next word
  char dash_c[] = "-c";
  // args holds the words after the program name, so this runs /bin/sh -c with the script and then
  // the marker path. The value-initialised entry leaves the slots after them null. The pointers
  // lead into local strings, which must live until start_agent has used them.
  e.args[0] = dash_c;
  e.args[1] = script.data();
  e.args[2] = arg.data();
  pid_t pid = peer::start_agent(&e);
  ASSERT_GT(pid, 0);
  int st;
  // start_agent returns the child's id without waiting for its end, so the caller reaps it.
  // Reading the marker before this wait would race with the shell that writes it.
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(sbxtest::read_file(marker), "started\n");

  std::strcpy(e.name, "/nonexistent/agent");
  CaptureStderr();
  // A program that cannot be run is known before start_agent returns: no child is left to reap.
  EXPECT_EQ(peer::start_agent(&e), -1);
  EXPECT_NE(GetCapturedStderr().find("Can't exec agent: /nonexistent/agent  (PEER4024)"),
            std::string::npos);
}

}  // namespace
