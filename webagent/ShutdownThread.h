// The web agent's orderly stop: shutdown_lock, the signal handlers that release it, and the
// shutdown thread that waits on it and then stops the server and the agent, in that order.
#pragma once

namespace wa {

// Releases the agent's data (the tags, data items and data groups); true when all went well.
using UninitializeFn = bool (*)();

// Creates shutdown_lock already taken; false (logged) when it cannot be made.
bool InitShutdownLock();

// Starts shutdown_t_main detached; false (logged) when the thread cannot be started.
bool StartShutdownThread(UninitializeFn uninitialize);

// SIGCLD ignored (children reap themselves), SIGINT and SIGTERM SignalShutdown, SIGHUP
// ignored, SIGUSR1 do_toggle_displayfilename. 0, or 1 (logged) at the first that fails.
int InstallSignalHandlers();

// Releases shutdown_lock; safe in a signal handler and on any thread. A second call changes
// nothing: the shutdown thread waits only once.
void SignalShutdown(int signal_number);

// Switches the trace lines of the page road on or off and says so on standard output (with
// write(2): it runs as a signal handler).
void do_toggle_displayfilename(int signal_number);

}  // namespace wa
