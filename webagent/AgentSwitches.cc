/*
 * Defines the switches, all off at first, and refuses to compile without lock-free int atomics.
 */
#include "webagent/AgentSwitches.h"

namespace wa {

std::atomic<int> inputflag_Bypass{0};
std::atomic<int> DisplayFilename{0};
std::atomic<bool> ShuttingDown{false};

static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace wa
