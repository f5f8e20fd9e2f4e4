// The front door of the web server library: start-up, the host's wait, shutdown.
#pragma once

#include <cstdint>

namespace wscore {

struct WBSOServer;
struct WBSOStartupConfig;

// Result codes of WBSOStartupHTTPServer besides 0, errno values and the listen socket's error.
inline constexpr int WBSO_NO_MEMORY = 1;
inline constexpr int WBSO_BAD_RECORD = 3;
inline constexpr int WBSO_ALREADY_RUNNING = 5;
inline constexpr int WBSO_NO_HOST_ENTITY = 9;

// Builds, configures and starts a server from the host's record (whose DebugOptions may be
// rewritten). 0 and *server on success; on any other result *server is null and nothing of
// the server is left running. A wrong Size or an empty Name gives 3 and creates nothing.
[[nodiscard]] int WBSOStartupHTTPServer(WBSOStartupConfig *config, WBSOServer **server);

// Blocks until a request signals the termination event or WBSOSignalShutdown is called.
void WBSOWaitForShutdown(WBSOServer *server);
void WBSOSignalShutdown(WBSOServer *server);

// Calls every extension's termination entry point, closes the sockets, waits at most three
// one-second rounds for the server's threads and frees the server.
void WBSOShutdownHTTPServer(WBSOServer *server);

// Stores sizes above 65,536 as the server's stack size.
void WBSOSetIsapiStackSize(WBSOServer *server, uint32_t size);

// Marks this server's (or, for a secondary process, another name's) record for removal; 12
// for a null server, else 0.
int WBSOUninstall(WBSOServer *server, const char *name, uint32_t options);

const char *WBSOGetSystemName(WBSOServer *server);

// Server instances of the process (plain counters: the host starts and stops servers from one
// thread at a time).
int IncreaseInstance();
int DecreaseInstance();

// The first start-up of the process: the critical sections, then the debug file for the record.
void OSInitialize(WBSOStartupConfig *config, const char *tag, int line);

}  // namespace wscore
