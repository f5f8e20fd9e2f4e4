#include "peer/stop.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "peer/agents.h"
#include "peer/router.h"
#include "peer/state.h"
#include "runtime/log.h"
#include "runtime/vipc.h"
#include "runtime/vipclib.h"

namespace peer {

int is_terminating() { return peer_state().terminating.load(); }

// Sleeps the whole time: the alarm keeps interrupting nanosleep during the stop.
static void sleep_seconds(unsigned seconds) {
  struct timespec left = {static_cast<time_t>(seconds), 0};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void terminate_peer() {
  PeerState &st = peer_state();
  st.terminating.fetch_add(1);
  alarm(1);
  sleep_seconds(2);
  if (st.terminating.load() > 1) sleep_seconds(20);

  rt::agentlog_fprintf(stdout, "Terminating Veltra Foundation Agents Peer Manager...\n");
  snmp_unregister();
  stop_all_agents(rt::MAIL_STOP);
  sleep_seconds(1);
  if (st.queue >= 0) (void)rt::mbox_remove(st.queue);
  rt::agentlog_fprintf(stdout, "[sbxfdtnpeer] Done.\n\n");

  // _exit: the other threads are still running, so static destructors must not run under them.
  std::fflush(nullptr);
  _exit(1);
}

}  // namespace peer
