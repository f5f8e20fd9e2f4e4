// The host agent's hooks for the agent framework: start-up (options, a clean host group, the
// community lookup, the first creation of every host object), the poll and the clean-up.
#pragma once

#include "runtime/framework.h"

namespace hostagent {

// The framework's hooks and the agent's object list.
const rt::agent_hooks &host_hooks();

// Start: refuses (-1) with fewer than two arguments (PEER3001), on a refused command line, when
// no local SNMP community is found, when a first creation fails or when a stop signal comes
// during the start; else 0. The first call waits 5 seconds before it starts.
[[nodiscard]] int agent_init(int argc, char **argv);

// One poll with the alarm held off: CPU use, file systems, memory, host information, the
// miscellaneous group and software versions in this order, stopping at the first failure, then
// the watchdog; the alarm is re-armed. 0, or -1 to end the agent.
[[nodiscard]] int agent_poll();

// Deletes every host object and its file and the host group directory when it is empty. 0.
int agent_cleanup();

// The first creation of every host object, in order (file systems, memory, host information,
// miscellaneous group, software versions, CPU use, appliance), then one watchdog check. 0, or
// -1 when a step failed or a stop signal came.
[[nodiscard]] int create_all_objects();

// The poll interval in seconds as the framework keeps it.
unsigned agent_poll_interval();

}  // namespace hostagent
