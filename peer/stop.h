// The peer manager's stop sequence.
#pragma once

namespace peer {

// The termination counter: non-zero once a stop has begun.
int is_terminating();

// Stops the peer: withdraws the registration, sends MAIL_STOP to every registered agent, removes
// the queue and ends the process with status 1. An entry that finds another stop under way waits
// 20 seconds longer, so whichever stop reaches the end first ends the process.
[[noreturn]] void terminate_peer();

}  // namespace peer
