// The host agent's hooks for the agent framework, its start-up and its poll.
#pragma once

namespace hostagent {

// The poll interval in seconds as the framework keeps it.
unsigned agent_poll_interval();

// The program name for log lines (argv[0] after its last '/').
const char *agent_program_name();

}  // namespace hostagent
