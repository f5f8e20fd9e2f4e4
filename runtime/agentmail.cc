// The agent's side of the mail commands while it is registered.
#include <cstdio>
#include <cstring>

#include "runtime/framework.h"
#include "runtime/log.h"
#include "runtime/vipc.h"
#include "runtime/vipclib.h"

namespace rt {

int config_sets(int32_t value) {
  if (value != 0 && value != -1) return -1;
  agent().sets_disabled = value;
  return 0;
}

int config_traps(int32_t value) {
  if (value != 0 && value != -1) return -1;
  agent().traps_disabled = value;
  return 0;
}

// The request's header turned into a header-only reply: to the request's sender, with its handle
// word and tid. It goes out on the agent's own queue handle, not on the handle word the mail
// claims, so a mail cannot steer the reply onto another queue.
static void reply(const mail_header &request, int32_t command) {
  mail_header h;
  h.dest.set(request.sender.get());
  h.handle.set(request.handle.get());
  h.sender.set(agent().own_mbox);
  h.tid.set(request.tid.get());
  h.command.set(command);
  (void)mbox_send(agent().queue_handle, &h, sizeof h);
}

// MAIL_CONFIG_SETS and MAIL_CONFIG_TRAPS: a body integer above 0 enables, anything else
// disables; the answer says which.
static void configure(const unsigned char *mail, int length, const mail_header &h,
                      int (*set)(int32_t)) {
  if (length < static_cast<int>(MAIL_HEADER_SIZE + sizeof(le_i32))) {
    agentlog_printf("%s: Mail command %d without its value (%d bytes)\n", agent_program_name(),
                    h.command.get(), length);
    reply(h, MAIL_NAK);
    return;
  }
  le_i32 v;
  std::memcpy(&v, mail + MAIL_HEADER_SIZE, sizeof v);
  int32_t value = v.get() > 0 ? 0 : -1;
  (void)set(value);
  reply(h, value == 0 ? MAIL_ACK : MAIL_NAK);
}

int agent_read_mail() {
  agent_state &s = agent();
  // A signal that came before the receive started would otherwise wait for the next alarm.
  if (s.stop_requested || s.poll_due) return 0;
  unsigned char mail[AGENT_MAIL_MAX];
  int n = mbox_receive(s.queue_handle, s.own_mbox, mail, sizeof mail, false);
  if (n < 0) {
    agentlog_printf("%s: Receive failed: %s  (PEER3004)\n", agent_program_name(), mbox_strerror(n));
    return -1;
  }
  if (n == 0) return 0;  // the poll alarm or a stop signal
  if (n < static_cast<int>(MAIL_HEADER_SIZE)) {
    agentlog_printf("%s: Short mail of %d bytes dropped\n", agent_program_name(), n);
    return 0;
  }
  mail_header h;
  std::memcpy(&h, mail, sizeof h);

  switch (h.command.get()) {
    case MAIL_STOP:
      if (!s.ignore_stop) return 1;
      s.queue_handle = -1;
      s.registered = 0;
      return 0;
    case MAIL_PING:
      reply(h, MAIL_ACK);
      return 0;
    case MAIL_DEBUG:
      std::fflush(stderr);
      return 0;
    case MAIL_ACK:
    case MAIL_NAK:
      return 0;
    case MAIL_STOP_ALL:
      return MAIL_STOP_ALL;
    case MAIL_CONFIG_SETS:
      configure(mail, n, h, config_sets);
      return 0;
    case MAIL_CONFIG_TRAPS:
      configure(mail, n, h, config_traps);
      return 0;
    case MAIL_SET:
      reply(h, apply_set(mail, static_cast<size_t>(n)) == 0 ? MAIL_ACK : MAIL_NAK);
      return 0;
    default:
      agentlog_printf("%s: Unknown mail command: %d  (PEER3006)\n", agent_program_name(),
                      h.command.get());
      return -1;
  }
}

}  // namespace rt
