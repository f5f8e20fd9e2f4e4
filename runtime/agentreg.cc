// Registration with the peer manager: the back-off, MAIL_CONNECT and MAIL_DISCONNECT.
#include <cstdlib>
#include <cstring>

#include "runtime/framework.h"
#include "runtime/log.h"
#include "runtime/vipc.h"
#include "runtime/vipclib.h"

namespace rt {

int agent_send_msg(int handle, int32_t command, unsigned char *mail, size_t length, int32_t tid,
                   int32_t dest) {
  mail_header h;
  h.dest.set(dest);
  h.handle.set(handle);
  h.sender.set(agent().own_mbox);
  h.tid.set(tid);
  h.command.set(command);
  std::memcpy(mail, &h, sizeof h);
  return mbox_send(handle, mail, length) < 0 ? -1 : 0;
}

bool backoff_allows_attempt(agent_state &s) {
  s.backoff_ticks++;
  if (s.backoff_ticks <= s.backoff) return false;
  s.backoff_ticks = 0;
  // After the n-th failed attempt n passes are skipped, up to 900 seconds' worth of passes.
  if (s.poll_interval != 0 && s.backoff < 900 / s.poll_interval) s.backoff++;
  return true;
}

// A mail whose body is the program name with its NUL: MAIL_CONNECT and MAIL_DISCONNECT.
static size_t fill_name_body(unsigned char *mail, size_t size) {
  const char *name = agent_program_name();
  size_t len = std::strlen(name);
  if (len + 1 > size - MAIL_HEADER_SIZE) len = size - MAIL_HEADER_SIZE - 1;
  std::memcpy(mail + MAIL_HEADER_SIZE, name, len);
  mail[MAIL_HEADER_SIZE + len] = '\0';
  return MAIL_HEADER_SIZE + len + 1;
}

int register_with_peer() {
  agent_state &s = agent();
  const int32_t tid = mbox_next_tid();
  unsigned char mail[AGENT_MAIL_MAX];
  size_t length = fill_name_body(mail, sizeof mail);
  if (agent_send_msg(s.queue_handle, MAIL_CONNECT, mail, length, tid, PEER_MBOX) != 0) return -1;

  while (true) {
    // A stop signal that came before the receive started would otherwise wait for the alarm.
    if (s.stop_requested) return -1;
    int n = mbox_receive(s.queue_handle, s.own_mbox, mail, sizeof mail, false);
    if (n < 0) {
      agentlog_printf("%s: Receive failed: %s  (PEER3004)\n", agent_program_name(),
                      mbox_strerror(n));
      return -1;
    }
    if (n == 0) return -1;  // the poll alarm or a stop signal ended the wait
    if (n < static_cast<int>(MAIL_HEADER_SIZE)) {
      agentlog_printf("%s: Short mail of %d bytes dropped\n", agent_program_name(), n);
      continue;
    }
    mail_header h;
    std::memcpy(&h, mail, sizeof h);
    if (h.tid.get() != tid) continue;  // not the reply: dropped
    return h.command.get() == MAIL_ACK ? 0 : -1;
  }
}

// Sends the traps kept while unregistered, oldest first, and frees each whatever its send gave.
static void send_queued_traps(agent_state &s) {
  while (queued_trap *t = s.traps_head) {
    s.traps_head = t->next;
    (void)agent_send_msg(s.queue_handle, MAIL_TRAP, t->mail, static_cast<size_t>(t->length),
                         mbox_next_tid(), PEER_MBOX);
    std::free(t->mail);
    std::free(t);
  }
  s.traps_tail = nullptr;
}

int try_register() {
  agent_state &s = agent();
  if (!backoff_allows_attempt(s)) return -1;
  s.queue_handle = mbox_open(nullptr);
  if (s.queue_handle < 0) {
    s.registered = 0;
    return -1;
  }
  if (register_with_peer() != 0) {
    s.queue_handle = -1;
    return -1;
  }
  s.registered = 1;
  s.backoff = 0;
  send_queued_traps(s);
  return 0;
}

int deregister_from_peer() {
  unsigned char mail[AGENT_MAIL_MAX];
  size_t length = fill_name_body(mail, sizeof mail);
  return agent_send_msg(agent().queue_handle, MAIL_DISCONNECT, mail, length, mbox_next_tid(),
                        PEER_MBOX);
}

}  // namespace rt
