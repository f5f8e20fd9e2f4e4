// Stand-in for the scheduler and the discovery threads: the scheduler pass does only what the
// listener relies on (reconnection requests and the release of idle memory); discovery does
// not run.
#pragma once

namespace wscore {

struct WBSOServer;

extern "C" void WBSOScheduler(void *server);
void StartDiscoveryThreads(WBSOServer *server);

}  // namespace wscore
