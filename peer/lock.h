// The lock that lets only one peer manager run at a time.
//
// The peer owns the suite's one message queue and removes a queue it finds at start-up as stale;
// a second peer would thus destroy the first one's queue. The lock is taken before the queue is
// touched and held until the process ends.
#pragma once

#include "runtime/runlock.h"

namespace peer {

// Takes the exclusive lock on sbxfdtnpeerd.lock below the suite's spool directory without
// waiting (rt::take_run_lock).
[[nodiscard]] rt::RunLock peer_lock_take();

}  // namespace peer
