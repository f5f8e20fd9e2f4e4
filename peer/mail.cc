#include "peer/mail.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "peer/agents.h"
#include "peer/dump.h"
#include "peer/pending.h"
#include "peer/state.h"
#include "peer/trap.h"
#include "runtime/log.h"
#include "runtime/vipc.h"
#include "runtime/vipclib.h"

namespace peer {

using Clock = std::chrono::steady_clock;

// Pause between two looks at the reply mailbox.
static constexpr auto REPLY_POLL = std::chrono::milliseconds(5);
// Alarm interval around the main loop's blocking receive.
static constexpr int RECEIVE_ALARM_SECONDS = 10;

static rt::mail_header header_of(const unsigned char *mail) {
  rt::mail_header h;
  std::memcpy(&h, mail, sizeof h);
  return h;
}

static bool process_alive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

static int dispatch(unsigned char *mail, int length) {
  const rt::mail_header h = header_of(mail);
  const unsigned char *body = mail + rt::MAIL_HEADER_SIZE;
  const int body_len = length - static_cast<int>(rt::MAIL_HEADER_SIZE);
  PeerState &st = peer_state();
  switch (const int32_t command = h.command.get()) {
    case rt::MAIL_STOP:
      return 1;
    case rt::MAIL_CONNECT:
      (void)do_connect(mail, length);
      return 0;
    case rt::MAIL_DISCONNECT:
      (void)do_disconnect(mail, length);
      return 0;
    case rt::MAIL_DEBUG:
      st.debug = ~st.debug;
      rt::agentlog_printf("read_mail: received DEBUG %s\n", st.debug != 0 ? "on" : "off");
      std::fflush(stderr);
      return 0;
    case rt::MAIL_ACK:
    case rt::MAIL_NAK:
      return command;
    case rt::MAIL_STOP_ALL:
      stop_all_agents(rt::MAIL_STOP_ALL);
      return 1;
    case rt::MAIL_TRAP:
      (void)handle_trap_mail(body, length);
      return 0;
    case rt::MAIL_DUMP:
      (void)do_dump_object(reinterpret_cast<const char *>(body), static_cast<size_t>(body_len));
      return 0;
    default:
      rt::agentlog_printf("%s: Unknown mail command: %d  (PEER3006)\n", PROGRAM_NAME, command);
      return -1;
  }
}

// The reply wait: takes mails of the peer's own mailbox without blocking until the MAIL_ACK or
// MAIL_NAK carrying tid key arrives; every other mail is kept on the pending list. Gives up after
// REPLY_WAIT_SECONDS, or at once when owner (> 0) no longer exists. No alarm is involved, so the
// wait works on a thread that keeps SIGALRM blocked.
static int await_reply(int key, pid_t owner) {
  PeerState &st = peer_state();
  unsigned char buf[rt::PEER_MAIL_MAX];
  const auto deadline = Clock::now() + std::chrono::seconds(REPLY_WAIT_SECONDS);
  for (;;) {
    int len = rt::mbox_receive(st.queue, st.own_pid, buf, sizeof buf, true);
    if (len < 0) {
      rt::agentlog_printf("%s: Receive failed: %s  (PEER3004)\n", PROGRAM_NAME,
                          rt::mbox_strerror(len));
      return -1;
    }
    if (len >= static_cast<int>(rt::MAIL_HEADER_SIZE)) {
      const rt::mail_header h = header_of(buf);
      const int32_t command = h.command.get();
      if ((command == rt::MAIL_ACK || command == rt::MAIL_NAK) && key != 0 && h.tid.get() == key)
        return dispatch(buf, len);
      (void)pending_push(buf, len);  // a failed copy loses the mail
      continue;
    }
    if (len > 0) continue;  // shorter than a header: nothing to keep
    if (owner > 0 && !process_alive(owner)) return 0;
    if (Clock::now() >= deadline) return 0;
    std::this_thread::sleep_for(REPLY_POLL);
  }
}

int read_mail(uint8_t no_wait, uint8_t expect, int mailbox, int key) {
  if (expect == rt::MAIL_ACK && no_wait == 0) return await_reply(key, 0);

  PeerState &st = peer_state();
  int saved_interval = 0;
  if (no_wait == 0) {
    alarm(0);
    saved_interval = st.alarm_interval.exchange(RECEIVE_ALARM_SECONDS);
    alarm(RECEIVE_ALARM_SECONDS);
  }

  unsigned char buf[rt::PEER_MAIL_MAX];
  int result = 0;
  int len = pending_pop(buf, sizeof buf);
  if (len < 0) {
    const long type = mailbox == -1 ? rt::PEER_MBOX : st.own_pid;
    len = rt::mbox_receive(st.queue, type, buf, sizeof buf, no_wait != 0);
    if (len < 0) {
      rt::agentlog_printf("%s: Receive failed: %s  (PEER3004)\n", PROGRAM_NAME,
                          rt::mbox_strerror(len));
      result = -1;
    }
  }
  if (len >= static_cast<int>(rt::MAIL_HEADER_SIZE)) {
    alarm(0);
    result = dispatch(buf, len);
  } else if (len > 0) {
    rt::agentlog_printf("%s: read_mail: dropped a mail of %d bytes\n", PROGRAM_NAME, len);
  }

  if (no_wait == 0) st.alarm_interval.store(saved_interval);
  alarm(static_cast<unsigned>(st.alarm_interval.load()));
  return result;
}

int write_mail(int dest, int command, unsigned char *buf, int length, uint8_t wait,
               int reply_mbox) {
  PeerState &st = peer_state();
  if (length < static_cast<int>(rt::MAIL_HEADER_SIZE) ||
      length > static_cast<int>(rt::PEER_MAIL_MAX))
    return -1;
  rt::mail_header h;
  h.dest.set(dest);
  h.handle.set(st.queue);
  h.sender.set(reply_mbox);
  h.tid.set(rt::mbox_next_tid());
  h.command.set(command);
  std::memcpy(buf, &h, sizeof h);
  if (rt::mbox_send(st.queue, buf, static_cast<size_t>(length)) < 0) return -1;
  if (wait == 0) return 0;

  const int outcome = await_reply(h.tid.get(), dest) == rt::MAIL_ACK ? 0 : -1;
  if (outcome != 0) {
    // The mail just sent, if the agent did not take it, and anything older: a dead agent's
    // mailbox must not fill the queue. Taken by the agent's own message type.
    unsigned char junk[rt::PEER_MAIL_MAX];
    while (rt::mbox_receive(st.queue, dest, junk, sizeof junk, true) > 0) {
    }
  }
  return outcome;
}

}  // namespace peer
