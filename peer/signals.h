// Signals of the peer manager.
//
// The handlers only set a flag or re-arm the alarm: SIGINT and SIGTERM ask for the stop sequence,
// which the main loop then runs (terminate_peer); SIGALRM ends a blocking receive of the mail loop.
#pragma once

namespace peer {

// Installs, in this order: SIGCHLD ignored (no-child-stop), SIGALRM to peer_alarm_handler without
// SA_RESTART (so a blocking receive returns), SIGINT and SIGTERM to the stop request, SIGHUP
// ignored. The first failure logs PEER3009 and returns -1; the handlers after it stay as they were.
[[nodiscard]] int peer_init_signals();

// Re-arms the alarm with the current alarm interval; nothing else.
extern "C" void peer_alarm_handler(int signo);

// True once SIGINT or SIGTERM has arrived.
bool stop_requested();

}  // namespace peer
