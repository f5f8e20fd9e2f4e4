// Port probes of the listener and the scheduler. Each creates a TCP socket and closes it again;
// with start-up flag 0x40 they use the start-up record's Address.
#pragma once

namespace wscore {

struct WBSOServer;

// Tries once a second to create a TCP socket until it works or the server is shut down.
void WaitTillNetworkUp(WBSOServer *server);
// bind()'s result on the port: non-zero means another socket owns it; 0 when no socket could
// be created.
int VltWbsoIsPortBound(int port, WBSOServer *server);
// 1 when a connection to the port is accepted (or fails with 110, 13 or 98), else 0.
int AreWeListening(int port, WBSOServer *server);
int OSIsPortBoundHook(int port, WBSOServer *server);
int OSAreWeListeningHook(int port, WBSOServer *server);

}  // namespace wscore
