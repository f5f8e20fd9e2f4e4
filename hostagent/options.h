// The command line of sbxhostd: option letters "hp:s:t:iz".
#pragma once

namespace hostagent {

// What the command line asks for; the start-up hook applies it.
struct AgentOptions {
  bool poll_given = false;
  unsigned poll_interval = 0;  // seconds, 1 to 60, when poll_given
  int sets = 0;                // 0 enabled, -1 disabled
  int traps = 0;
  bool watchdog = false;  // -z
};

// Reads the options in order. 0 with *out filled, or -1 after logging why the start is refused:
// -h (usage), a negative poll rate (PEER3002), a -s or -t word other than OK or NOT_OK (PEER3005),
// an unknown option or a missing argument (PEER3022 and the usage). -i is accepted; the stop mail
// is ignored with or without it.
[[nodiscard]] int agent_options(int argc, char **argv, AgentOptions *out);

// Writes the nine usage lines for the program name to stderr.
void usage(const char *program);

}  // namespace hostagent
