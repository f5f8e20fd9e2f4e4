// The web agent's start as a daemon: its command line, and the fork whose parent waits until
// the daemon can take requests, so that a start that fails is seen by whoever started it.
#pragma once

namespace wa {

// Reads the options "c:z" into inputflag_CacheTimeout and inputflag_Bypass, echoing each one
// on standard output. A usage error (an unknown option, a missing or non-decimal number) logs
// "Usage: webagent" and exits with 1.
void process_command_line(int argc, char **argv);

// Forks. The parent waits for the daemon's word and exits with 0 once it is ready, with 1 when
// it failed or ended first; only the daemon returns.
void BecomeDaemon();

// The daemon's word to the waiting parent, sent once: ready (true) or failed.
void ReportStart(bool ready);

}  // namespace wa
