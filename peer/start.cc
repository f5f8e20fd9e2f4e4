#include "peer/start.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "peer/lock.h"
#include "peer/mibdefs.h"
#include "peer/router.h"
#include "peer/signals.h"
#include "peer/state.h"
#include "peer/stop.h"
#include "peer/trap.h"
#include "runtime/log.h"
#include "runtime/paths.h"
#include "runtime/snmpclient.h"
#include "runtime/vipclib.h"

namespace peer {

// Capacity argument of mbox_create (accepted and unused by the mailbox layer).
static constexpr int QUEUE_CAPACITY = 100;
static constexpr size_t SNMP_THREAD_STACK = 16384;

int peer_init(int argc, char **argv) {
  (void)rt::init_snmp_appname(APP_NAME);
  const char *argv0 = argc > 0 && argv[0] != nullptr ? argv[0] : PROGRAM_NAME;
  if (rt::agentlog_init(argv0) != 0) {
    rt::agentlog_printf("%s: agentlog_init call failed!\n", argv0);
    return -1;
  }
  if (get_mib_defs() != 0) rt::agentlog_printf("get_mib_defs call failed.\n");
  if (do_init() != 0) {
    rt::agentlog_printf("%s: do_init call failed!\n", argv0);
    return -1;
  }
  return 0;
}

int do_init() {
  PeerState &st = peer_state();
  // The trap-mail commands and the agents the peer starts inherit the mask: what they create
  // is never writable by others (`cat >> file` gives 0644).
  umask(022);
  (void)nice(-20);  // best effort: an unprivileged peer runs at its given priority
  (void)read_agents_conf(rt::suite_path(rt::SBX_CONF).c_str());

  // Before anything touches the queue: mbox_create removes a queue it finds as stale.
  if (peer_lock_take() != rt::RunLock::TAKEN) return -1;

  if (rt::mbox_init() != 0) {
    rt::agentlog_printf("%s: Can't init Veltra IPC  (PEER3007)\n", PROGRAM_NAME);
    return -1;
  }
  st.queue = rt::mbox_create(PEER_MBOX, QUEUE_CAPACITY, APP_NAME);
  if (st.queue < 0) {
    rt::agentlog_printf("%s: Can't init Veltra IPC  (PEER3007)\n", PROGRAM_NAME);
    return -1;
  }
  if (peer_init_signals() != 0) return -1;
  // Registry names (group/object.n) are then valid relative paths.
  (void)chdir(rt::suite_path(rt::REGISTRY_ROOT).c_str());
  rt::agentlog_printf("Started Veltra Foundation Agents Peer Manager\n");
  return 0;
}

extern "C" void *snmp_t_main(void *) {
  sigset_t all;
  if (sigfillset(&all) != 0) {
    rt::agentlog_printf("snmp_t_main: sigfillset call failed.\n");
    return nullptr;
  }
  if (pthread_sigmask(SIG_BLOCK, &all, nullptr) != 0) {
    rt::agentlog_printf("snmp_t_main: pthread_sigmask call failed.\n");
    return nullptr;
  }
  // Registers the subtrees, starting the router receive thread, which inherits this thread's
  // mask so that SIGINT and SIGTERM stay with the main thread; then parks for good.
  snmp_register();
}

int peer_start_snmp_thread() {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    rt::agentlog_printf("pthread_create (snmp_t_main) call failed\n");
    return -1;
  }
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, std::max<size_t>(SNMP_THREAD_STACK, PTHREAD_STACK_MIN));

  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  pthread_t t;
  int rc = pthread_create(&t, &attr, snmp_t_main, nullptr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    rt::agentlog_printf("pthread_create (snmp_t_main) call failed\n");
    return -1;
  }
  return 0;
}

}  // namespace peer
