// The alarm agent's hooks on the agent framework: options, threshold/misc and the start and
// end of the alarm table.
#pragma once

#include "runtime/queue.h"

namespace alarmagent {

rt::queue_node **alarms_objects();
int alarms_init(int argc, char **argv);
int alarms_poll();
int alarms_cleanup();

}  // namespace alarmagent
