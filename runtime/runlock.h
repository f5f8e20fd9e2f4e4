// The lock that lets only one daemon of a kind run on a suite root at a time.
//
// Each daemon owns files or a queue that it clears or replaces at start-up; a second one on the
// same root would destroy what the first one serves. The lock is taken before anything of the
// kind is touched and held until the process ends (the kernel drops it with the last
// descriptor, so a killed daemon never leaves it behind).
#pragma once

namespace rt {

enum class RunLock { TAKEN, BUSY, FAILED };

// Takes an exclusive lock on the file `name` below the suite's spool directory without waiting.
// BUSY when another process holds it ("<program>: another <holder> holds <path>" is logged),
// FAILED when the file cannot be opened or locked (logged). The descriptor is close-on-exec and
// survives a fork: a daemon may take the lock before it detaches.
[[nodiscard]] RunLock take_run_lock(const char *name, const char *program, const char *holder);

}  // namespace rt
