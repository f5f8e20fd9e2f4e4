// Discovery: the monitor, broadcaster and notifier threads of the server on the primary port.
#pragma once

namespace wscore {
struct WBSOServer;
}

namespace wssvc {

// Starts the monitor and the broadcaster unless each runs already; section 2 is held.
void StartDiscoveryThreads(wscore::WBSOServer *server);

}  // namespace wssvc
