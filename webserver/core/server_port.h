// The listening port: the choice among the primary port and the alternate ranges, the listen
// socket with its bind retries, and the closing of the server's sockets.
#pragma once

#include <cstdint>

namespace wscore {

struct WBSOServer;

// Chooses or confirms the port of the server's port word; 1 when a port was chosen or
// confirmed, else 0. Section 2 is held by the caller (or the server runs no threads yet).
int NextServerPort(WBSOServer *server);

// The port of the server's port word, read under section 2 (for threads and hosts that do not
// hold it).
uint32_t current_port(WBSOServer *server);
// The listen socket, read under section 2 (-1 while there is none).
int listen_socket(WBSOServer *server);

// Creates the listen socket, chooses a port, binds and listens; 0 or an error code. Always
// stores the socket in ListenSocket and sets SRV_LISTENING. Takes section 2.
int ConnectPort(WBSOServer *server);

// Wakes the accept thread by shutting its socket down (the accept thread closes it; with no
// accept thread it is closed here), then closes the discovery sockets.
void ShutdownCommunications(WBSOServer *server);

}  // namespace wscore
