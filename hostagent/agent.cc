#include "hostagent/agent.h"

namespace hostagent {

unsigned agent_poll_interval() { return 30; }

const char *agent_program_name() { return "sbxhostd"; }

}  // namespace hostagent
