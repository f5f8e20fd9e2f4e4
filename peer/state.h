// The peer manager's process-wide values.
//
// One record, reached through peer_state(). Who writes what:
//   own_pid, queue  - main thread during start-up, before any other thread exists; read-only after.
//   terminating     - every entry into terminate_peer (any thread).
//   alarm_interval  - the main thread's blocking receive; read by the SIGALRM handler.
//   debug           - main thread (mail dispatch).
#pragma once

#include <sys/types.h>

#include <atomic>

namespace peer {

// First "%s" of the peer's PEER messages.
inline constexpr const char *PROGRAM_NAME = "sbxfdtnpeerd";
// Application name handed to the SNMP helpers and the queue.
inline constexpr const char *APP_NAME = "Foundation_Peer";
// The peer's main mailbox; agents send here.
inline constexpr int PEER_MBOX = 1;

struct PeerState {
  pid_t own_pid = 0;  // the private mailbox of the reply waits
  int queue = -1;     // handle from mbox_create; -1 until the queue exists
  std::atomic<int> terminating{0};
  std::atomic<int> alarm_interval{1};  // seconds; lock-free, read inside the signal handler
  int debug = 0;                       // inverted bit by bit by MAIL_DEBUG
};

static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

PeerState &peer_state();

}  // namespace peer
