// The test process as the peer manager: a private queue whose handle is the peer's, the test's
// process id as the peer's own mailbox. The agent list and the pending list are emptied after
// each test, the queue removed.
#pragma once

#include <gtest/gtest.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "peer/agents.h"
#include "peer/pending.h"
#include "peer/state.h"
#include "runtime/vipc.h"
#include "runtime/vipclib.h"
#include "tests/support/fixtures.h"

namespace peertest {

class InProcessPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    queue = rt::MailQueue::create();
    ASSERT_TRUE(queue.valid());
    peer::peer_state().queue = queue.handle();
    peer::peer_state().own_pid = getpid();
  }
  void TearDown() override {
    while (auto *e = static_cast<peer::agent_entry *>(
               rt::queue_remove(&peer::agent_list(), rt::QUEUE_HEAD)))
      delete e;
    unsigned char buf[rt::PEER_MAIL_MAX];
    while (peer::pending_pop(buf, sizeof buf) >= 0) {
    }
    peer::peer_state().queue = -1;
  }

  // A whole mail: header (handle = the queue) and body.
  std::string mail(int dest, int command, int sender, const std::string &body = "", int tid = 7) {
    std::string m(rt::MAIL_HEADER_SIZE, '\0');
    m += body;
    rt::mail_header h{};
    h.dest.set(dest);
    h.handle.set(queue.handle());
    h.sender.set(sender);
    h.tid.set(tid);
    h.command.set(command);
    std::memcpy(m.data(), &h, sizeof h);
    return m;
  }
  void put(const std::string &m) {
    ASSERT_EQ(rt::mbox_send(queue.handle(), m.data(), m.size()), int(m.size()));
  }

  // The next mail for mailbox (without waiting); empty when none.
  std::string take(long mailbox) {
    unsigned char buf[rt::PEER_MAIL_MAX];
    int n = rt::mbox_receive(queue.handle(), mailbox, buf, sizeof buf, true);
    return n > 0 ? std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(n)) : "";
  }
  static rt::mail_header header(const std::string &m) {
    rt::mail_header h{};
    std::memcpy(&h, m.data(), std::min(m.size(), sizeof h));
    return h;
  }
  size_t queued() {
    struct msqid_ds ds;
    return msgctl(queue.handle(), IPC_STAT, &ds) == 0 ? ds.msg_qnum : 0;
  }

  sbxtest::TempRoot root;
  rt::MailQueue queue;
};

}  // namespace peertest
