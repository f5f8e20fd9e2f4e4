// The lock that lets only one peer manager run at a time.
//
// The peer owns the suite's one message queue and removes a queue it finds at start-up as stale;
// a second peer would thus destroy the first one's queue. The lock is taken before the queue is
// touched and held until the process ends.
#pragma once

namespace peer {

enum class LockResult { TAKEN, BUSY, FAILED };

// Takes the exclusive lock without waiting; BUSY when another process holds it, FAILED when the
// lock file (below the suite's spool directory) cannot be opened (both logged). The lock lives
// until the process ends.
[[nodiscard]] LockResult peer_lock_take();

}  // namespace peer
