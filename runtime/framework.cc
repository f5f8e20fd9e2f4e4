#include "runtime/framework.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/log.h"
#include "runtime/obj.h"
#include "runtime/snmpstate.h"

namespace rt {

static agent_state state;
static const agent_hooks *hooks = nullptr;
static const char *program_name = "";

agent_state &agent() { return state; }
const char *agent_program_name() { return program_name; }
static void agent_use_hooks(const agent_hooks *h) {
  hooks = h;
  state.objects = h != nullptr ? h->objects : nullptr;
}

int set_poll_freq(uint32_t seconds) {
  state.poll_interval = seconds == 0 ? 1 : seconds;
  return 0;
}

void arm_poll_alarm() { alarm(state.poll_interval == 0 ? 30 : state.poll_interval); }

void poll_alarm_handler(int) {
  int saved = errno;
  state.poll_due = 1;
  alarm(state.poll_interval == 0 ? 30 : state.poll_interval);
  errno = saved;
}

void stop_signal_handler(int) { state.stop_requested = 1; }

namespace {

struct SignalEntry {
  int sig;
  void (*handler)(int);
  int flags;
};

int install_signals(const SignalEntry *table, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    struct sigaction sa {};
    sa.sa_handler = table[i].handler;
    sa.sa_flags = table[i].flags;  // no SA_RESTART: a signal must end the blocking receive
    sigemptyset(&sa.sa_mask);
    if (sigaction(table[i].sig, &sa, nullptr) != 0) {
      int err = errno;
      agentlog_printf("%s: Error on sigaction call, error %d  (PEER3000)\n", program_name, err);
      return err != 0 ? err : -1;
    }
  }
  return 0;
}

}  // namespace

int init_signals() {
  static const SignalEntry table[] = {
      {SIGCHLD, SIG_IGN, SA_NOCLDSTOP},  // children never become zombies
      {SIGALRM, poll_alarm_handler, 0},  {SIGINT, stop_signal_handler, 0},
      {SIGTERM, stop_signal_handler, 0}, {SIGHUP, SIG_IGN, 0},
  };
  return install_signals(table, sizeof table / sizeof table[0]);
}

int init_stop_signals() {
  static const SignalEntry table[] = {
      {SIGINT, stop_signal_handler, 0},
      {SIGTERM, stop_signal_handler, 0},
  };
  return install_signals(table, sizeof table / sizeof table[0]);
}

int main_init(int argc, char **argv) {
  const char *slash = std::strrchr(argv[0], '/');
  program_name = slash != nullptr ? slash + 1 : argv[0];
  umask(027);
  state.own_mbox = static_cast<int32_t>(getpid());
  set_obj_mbox(state.own_mbox);
  state.snmp = &snmp_state();
  if (hooks->agent_init(argc, argv) != 0) return -1;
  if (init_signals() != 0) return -1;
  arm_poll_alarm();
  (void)try_register();
  return 0;
}

// Waits for any signal unless one has already asked for work. The signals are blocked while
// the flags are checked and sigsuspend unblocks them atomically, so none slips in between.
static void wait_for_signal() {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGALRM);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  sigprocmask(SIG_BLOCK, &block, &old);
  if (!state.poll_due && !state.stop_requested) sigsuspend(&old);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Runs the passes of the main loop until the poll hook fails or a stop signal arrives.
static void agent_loop() {
  while (!state.stop_requested) {
    if (!state.registered && state.queue_handle < 0) (void)try_register();
    if (state.stop_requested) break;
    if (state.poll_due) {
      state.poll_due = 0;
      if (hooks->agent_poll() != 0) break;
    }
    if (state.stop_requested) break;
    if (state.registered) {
      if (agent_read_mail() != 0) {
        state.queue_handle = -1;
        state.registered = 0;
      }
    } else {
      wait_for_signal();
    }
  }
}

void agent_shutdown() {
  state.poll_due = 0;
  alarm(0);
  if (hooks != nullptr) hooks->agent_cleanup();
  (void)deregister_from_peer();
  std::exit(0);
}

int agent_main(int argc, char **argv, const agent_hooks &h) {
  agent_use_hooks(&h);
  signal(SIGHUP, SIG_IGN);
  // A stop may come at any moment, also while the init hook spends its start delay and its
  // first scan: it is kept in stop_requested until the hook returns, and the agent then ends
  // in order. A failure here is logged and leaves the default action until init_signals.
  (void)init_stop_signals();
  pid_t pid = fork();
  if (pid != 0) return 0;        // the parent, or a failed fork
  (void)agentlog_init(argv[0]);  // a prefix that does not fit stays empty
  if (main_init(argc, argv) != 0) agent_shutdown();
  agent_loop();
  agent_shutdown();
}

}  // namespace rt
