// The server's housekeeping thread: once a second it keeps the user list of a secondary server
// current, watches the listener, carries out the reconfiguration and registration that other
// threads asked for, expires old per-user page caches, releases idle pools and shuts down
// connections that never sent a byte.
#pragma once

#include <cstdint>

namespace wscore {

struct WBSOServer;

// What one pass reaches outside the server record. The thread uses the real functions;
// tests pass their own to drive passes with a clock of their own and to see what a pass did.
struct SchedulerSeams {
  uint32_t (*now)();                          // seconds since 1970
  int (*port_bound)(int port, WBSOServer *);  // non-zero: another socket owns the port
  int (*listening)(int port, WBSOServer *);   // 1: this server answers on the port
  void (*reconfigure)(WBSOServer *);          // the reconnection a pass carries out
  int (*register_main)(WBSOServer *);         // registration with the main server process
  int (*read_acl)(WBSOServer *);              // reloads the user list from its file
  void (*expire_cache)(WBSOServer *, uint32_t seconds, uint32_t now);
  void (*restart_accept)(WBSOServer *);     // starts a new accept thread
  void (*release_pools)(unsigned seconds);  // frees the pools idle for longer
};

// The real functions.
const SchedulerSeams &default_scheduler_seams();

// What the scheduler thread keeps from pass to pass.
struct SchedulerState {
  uint32_t pass = 0;         // incremented after every pass
  int64_t acl_mtime = 0;     // modification time of the ACL file last seen
  bool accept_seen = false;  // an accept thread ran: one missing from now on is restarted
};

// Connections older than this (seconds) that never sent a byte are shut down.
inline constexpr uint32_t SILENT_CONNECTION_SECONDS = 10;

// One pass (without its leading sleep).
void SchedulerPass(WBSOServer *server, SchedulerState &state, const SchedulerSeams &seams);

// The thread, started by the configuration; arg is the WBSOServer.
extern "C" void WBSOScheduler(void *server);

// Starts the accept thread again when it ended while the server still runs, with a new listen
// socket when the old one is gone. Nothing when one runs or the server stops.
void RestartAcceptThread(WBSOServer *server);

}  // namespace wscore
