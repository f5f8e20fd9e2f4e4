// The threshold group's objects of the stand-in alarm agent, as agent framework hooks.
#pragma once

#include "runtime/queue.h"

namespace alarmagent {

rt::queue_node **alarms_objects();
int alarms_init(int argc, char **argv);
int alarms_poll();
int alarms_cleanup();

}  // namespace alarmagent
