/*
 * Installs the process's signal handling from one table and keeps the stop request as a flag. The
 * handlers do almost nothing themselves: the main flow has to poll stop_requested, and the alarm
 * handler keeps its timer running by setting it again each time.
 */
#include "peer/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "peer/state.h"
#include "runtime/log.h"

namespace peer {

static volatile sig_atomic_t stop_flag = 0;

extern "C" void peer_alarm_handler(int) {
  int saved = errno;
  // alarm fires once, so each signal must set the next; an interval of 0 sets none. errno is
  // restored because the interrupted code may be about to read it.
  alarm(static_cast<unsigned>(peer_state().alarm_interval.load(std::memory_order_relaxed)));
  errno = saved;
}

extern "C" {
static void peer_stop_handler(int) { stop_flag = 1; }
}

bool stop_requested() { return stop_flag != 0; }

namespace {

struct SignalSetting {
  int signo;
  void (*handler)(int);
  int flags;
};

}  // namespace

int peer_init_signals() {
  const SignalSetting settings[] = {
      {SIGCHLD, SIG_IGN, SA_NOCLDSTOP},
      {SIGALRM, peer_alarm_handler, 0},
      {SIGINT, peer_stop_handler, 0},
      {SIGTERM, peer_stop_handler, 0},
      {SIGHUP, SIG_IGN, 0},
  };
  for (const SignalSetting &s : settings) {
    struct sigaction sa = {};
    sa.sa_handler = s.handler;
    sa.sa_flags = s.flags;
    sigemptyset(&sa.sa_mask);
    if (sigaction(s.signo, &sa, nullptr) != 0) {
      int err = errno;
      rt::agentlog_printf("%s: Can't init signal: %d  (PEER3009)\n", PROGRAM_NAME, err);
      return -1;
    }
  }
  return 0;
}

}  // namespace peer
