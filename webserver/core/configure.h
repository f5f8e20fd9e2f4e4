// The configuration run, the reconnection posted by the scheduler and the exchanges with the
// main server process of the host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wscore {

struct WBSOServer;

// Modes of VltWbsoConfigureHTTPServer (bits).
inline constexpr uint32_t CONFIG_VERIFY = 0x1;          // verify before connecting
inline constexpr uint32_t CONFIG_LISTEN = 0x2;          // set up the listen socket
inline constexpr uint32_t CONFIG_RECONNECT_ONLY = 0x4;  // skip the settings
inline constexpr uint32_t CONFIG_NO_FOREIGN = 0x8;      // skip other processes' extensions

// (Re)loads the server's settings, files and port and starts its housekeeping threads. A
// non-zero incoming *result (0 without a reference) skips the work; the outgoing result is
// stored back. Runs under section 5.
void VltWbsoConfigureHTTPServer(WBSOServer *server, uint32_t mode, int *result);

// Chooses the next port and, when it changed or a re-listen is asked for, closes the sockets
// so that the accept thread reconnects.
void ReconfigureHttpServer(WBSOServer *server);

// Starts the scheduler (and discovery on the primary port) unless running or switched off.
void StartHTTPServerThreads(WBSOServer *server);

// Rewrites the redirect prefixes of the extensions registered under the old port.
void UpdateIsapiPort(WBSOServer *server, uint32_t old_port);

// Asks the server on port (0: our own) whether it runs under name (none: our start-up Name);
// the new VerifyState: 5 when it confirms, else 0.
uint32_t VerifyProxyServer(WBSOServer *server, uint32_t port, const char *name);

// Registers a secondary server with the main server process when that was requested; 0.
int RegisterWithMainServer(WBSOServer *server);

// The local list of copies of the process records of the shared server-process file.
inline constexpr size_t PROCESS_RECORD_SIZE = 348;
struct ProcessListNode {
  ProcessListNode *next;
  uint8_t *record;  // points at copy
  uint8_t copy[PROCESS_RECORD_SIZE];
};

// Appends a copy of the 348-byte record (whose Name starts at byte 4) in the pool group.
void PushExtensionForProxy(uint32_t *root, uint32_t *group, ProcessListNode **list,
                           const uint8_t *record);
// The next record from the front of the list, or null; the node handed back by the previous
// call (previous, or null) is freed now.
const uint8_t *PopExtensionForProxy(ProcessListNode **list, const uint8_t *previous);

}  // namespace wscore
