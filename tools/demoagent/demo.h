// The demo agent's hooks and its object list.
#pragma once

#include "runtime/framework.h"

namespace demoagent {

// Trap ids the demo raises.
inline constexpr int TRAP_LEVEL = 20001;  // a demoLevel above 90 was applied
inline constexpr int TRAP_POLL = 20002;   // one per poll, for the first -t polls

int demo_init(int argc, char **argv);
int demo_poll();
int demo_cleanup();

rt::queue_node **demo_objects();

}  // namespace demoagent
