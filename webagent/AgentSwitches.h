// The web agent's process-wide switches, set by the daemon and read by the page road.
//
// DisplayFilename is flipped by the SIGUSR1 handler and the shutdown flag by the shutdown
// thread while request threads read them, hence atomics (lock-free, so the handler may touch
// them).
#pragma once

#include <atomic>

namespace wa {

inline constexpr int SWITCH_ON = 888;

// 888 after option -z: a page generated earlier is sent when it exists; 0 otherwise.
extern std::atomic<int> inputflag_Bypass;

// 888 while SIGUSR1 has switched the trace lines on, 0 while they are off.
extern std::atomic<int> DisplayFilename;

// 1 once the shutdown thread has begun to stop the agent; requests then end at once.
extern std::atomic<bool> ShuttingDown;

}  // namespace wa
