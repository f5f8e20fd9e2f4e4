// Once a second: run a posted reconnection and release idle pools.
#include "webserver/core/scheduler_standin.h"

#include "webserver/core/configure.h"
#include "webserver/core/debug.h"
#include "webserver/core/pool.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"
#include "webserver/core/thread.h"
#include "webserver/core/user_options.h"

namespace wscore {

namespace {
constexpr const char *TAG = "server";
constexpr uint32_t RELEASE_NOW_SECONDS = 10;
constexpr uint32_t BUSY_REQUESTS = 30;
constexpr int PASS_SLICES = 20;  // a pass waits one second in slices, so a stop ends it early

// Takes section 2 itself, and sections are not recursive, so no caller may hold it.
bool stopping(WBSOServer *server) {
  OSCriticalSection(2, TAG, __LINE__);
  bool stop = (server->Flags & SERVER_STOPPING) != 0;
  OSEndCriticalSection(2, TAG, __LINE__);
  return stop;
}

}  // namespace

extern "C" void WBSOScheduler(void *arg) {
  auto *server = static_cast<WBSOServer *>(arg);
  // The first pass runs without a wait, so a request already posted at thread start is served
  // immediately.
  for (bool first = true;; first = false) {
    for (int i = 0; !first && i < PASS_SLICES && !stopping(server); i++)
      OSSleep(1000 / PASS_SLICES);
    // Testing and clearing in one hold means a request posted while the reconnection runs stays
    // set for the next pass. The call comes after the release because a configuration run takes
    // section 5 before 2.
    OSCriticalSection(2, TAG, __LINE__);
    bool reconfigure = (server->Flags & SERVER_RECONFIGURE) != 0;
    server->Flags &= ~SERVER_RECONFIGURE;
    OSEndCriticalSection(2, TAG, __LINE__);
    if (reconfigure) ReconfigureHttpServer(server);

    // Zero turns the release off, and a posted SERVER_RELEASE_MEMORY then stays set.
    int32_t minutes = user_settings().ReleaseFreeMemoryMinutes;
    if (minutes != 0) {
      uint32_t limit = static_cast<uint32_t>(minutes) * 60;
      OSCriticalSection(2, TAG, __LINE__);
      if (server->Flags & SERVER_RELEASE_MEMORY) {
        server->Flags &= ~SERVER_RELEASE_MEMORY;
        limit = RELEASE_NOW_SECONDS;
      }
      // A setting of 5 minutes gives a limit of 300 seconds; with 31 active requests it drops to
      // 10.
      if (server->ActiveRequests > BUSY_REQUESTS) limit = RELEASE_NOW_SECONDS;
      OSEndCriticalSection(2, TAG, __LINE__);
      VltWbsoReleaseMemoryPool(limit, TAG, __LINE__);
    }
    // Tested after the work, so a stop that cuts the wait short still gets one last pass.
    if (stopping(server)) break;
  }
  DebugPrint("%s: shutdown\n", "WBSOScheduler");
  OSCriticalSection(2, TAG, __LINE__);
  server->SchedulerThread = 0;
  OSEndCriticalSection(2, TAG, __LINE__);
  OSEndThread("WBSOScheduler");
}

void StartDiscoveryThreads(WBSOServer *) {}

}  // namespace wscore
