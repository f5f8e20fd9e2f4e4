// The peer manager's main thread: its mail loop.
#pragma once

namespace peer {

// Reads mailbox 1 forever and runs the stop sequence on a stop command, a receive error, an
// unknown command, or a SIGINT/SIGTERM. Pauses instead while a stop runs on another thread.
[[noreturn]] void peer_mail_loop();

}  // namespace peer
