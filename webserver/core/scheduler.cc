#include "webserver/core/scheduler.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "webserver/core/configure.h"
#include "webserver/core/connection.h"
#include "webserver/core/debug.h"
#include "webserver/core/event.h"
#include "webserver/core/files.h"
#include "webserver/core/pool.h"
#include "webserver/core/probe.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"
#include "webserver/core/thread.h"
#include "webserver/core/thread_stack.h"
#include "webserver/core/user_options.h"
#include "webserver/services/entry.h"

namespace wscore {

namespace {

constexpr const char *TAG = "scheduler";
constexpr uint32_t LISTEN_CHECK_PASSES = 10;
constexpr uint32_t RELEASE_NOW_SECONDS = 10;
constexpr uint32_t BUSY_REQUESTS = 30;
constexpr int SLEEP_SLICES = 20;  // the second between passes is slept in slices: a stop ends it

uint32_t real_now() { return static_cast<uint32_t>(time(nullptr)); }

// A time as ctime writes it, without the line end.
void time_text(char *buffer, size_t size, uint32_t seconds) {
  time_t t = seconds;
  char text[32];
  if (!ctime_r(&t, text)) text[0] = '\0';
  size_t n = strcspn(text, "\n");
  snprintf(buffer, size, "%.*s", static_cast<int>(n), text);
}

void real_release(unsigned seconds) { VltWbsoReleaseMemoryPool(seconds, TAG, __LINE__); }

int real_read_acl(WBSOServer *server) { return wssvc::VltWbsoReadACL(server); }

void real_expire(WBSOServer *server, uint32_t seconds, uint32_t now) {
  wssvc::ExpireUserCache(server, seconds, now);
}

bool stopping(WBSOServer *server) {
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  return (server->Flags & SERVER_STOPPING) != 0;
}

void set_under_section(WBSOServer *server, uint32_t flags, uint32_t port_bits) {
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  server->Flags |= flags;
  server->Port |= port_bits;
}

// Step 1: a secondary server (not on the primary port) follows the main server's user list and
// moves to the primary port once nobody holds it.
void secondary_checks(WBSOServer *server, SchedulerState &state, const SchedulerSeams &seams,
                      uint32_t port, bool reconnecting, bool prefers_primary) {
  char path[wssvc::ACL_PATH_SIZE];
  wssvc::VltWbsoGetAclFileName(server, path);
  struct stat st {};
  if (path[0] && OSStat(path, &st) == 0 && st.st_mtime != state.acl_mtime) {
    if (state.pass != 0) seams.read_acl(server);
    state.acl_mtime = st.st_mtime;
  }
  // Only a server that prefers the primary port moves there; one that was given a port of its
  // own would otherwise leave it and come back every second.
  if (reconnecting || !prefers_primary) return;
  if (seams.port_bound(server->WBEMPort, server) == 0 &&
      seams.listening(static_cast<int>(port), server))
    set_under_section(server, SERVER_RECONFIGURE, PORT_MOVE);
}

// Step 5: the user caches expire every period, the first pass included.
void expire_user_caches(WBSOServer *server, const SchedulerState &state,
                        const SchedulerSeams &seams, uint32_t now) {
  const UserSettings &u = user_settings();
  int32_t minutes = u.UserExpirationMinutes;
  int32_t days = u.UserExpirationDays;
  // A negative minute count is taken as none given: the days count, as with 0.
  uint32_t period = minutes > 0 ? static_cast<uint32_t>(minutes) * 60
                                : static_cast<uint32_t>(days > 0 ? days : 30) * 86400;
  if (state.pass % period == 0) seams.expire_cache(server, period, now);
}

// Step 6: idle pools older than the limit go back.
void release_memory(WBSOServer *server, const SchedulerSeams &seams) {
  int32_t minutes = user_settings().ReleaseFreeMemoryMinutes;
  if (minutes == 0) return;
  uint32_t limit = minutes > 0 ? static_cast<uint32_t>(minutes) * 60 : RELEASE_NOW_SECONDS;
  uint32_t active;
  {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    if (server->Flags & SERVER_RELEASE_MEMORY) {
      server->Flags &= ~SERVER_RELEASE_MEMORY;
      limit = RELEASE_NOW_SECONDS;
    }
    active = server->ActiveRequests;
  }
  if (active > BUSY_REQUESTS) {
    DebugPrint("%s: Too many active requests(%d), release memory now!\n", "WBSOScheduler",
               static_cast<int>(active));
    limit = RELEASE_NOW_SECONDS;
  }
  seams.release_pools(limit);
}

// Step 7: a connection that has sent nothing for more than ten seconds is shut down; its
// request thread sees its read fail and closes the socket itself, so the number is never
// closed under its owner's feet. The walk holds section 2 with SchedulerBlocking raised.
void shut_silent_connections(WBSOServer *server, uint32_t now) {
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  if (server->ListenSocket < 0) return;
  server->SchedulerBlocking++;
  bool timing = DebugCategoryEnabled(DEBUG_TIMING);
  for (ActiveRequestNode *n = server->ActiveRequestList; n; n = n->next) {
    WBSORequest *r = n->Request;
    if (timing) {
      char current[32], requested[32];
      time_text(current, sizeof current, now);
      time_text(requested, sizeof requested, n->Time);
      DebugPrint("WbsoScheduler[-]: %s#%d currentTime='%s' requestTime='%s'\n",
                 n->Tag ? n->Tag : "", n->Line, current, requested);
    }
    if (!r || r->Socket < 0 || n->Received != 0 || n->ShutDown) continue;
    if (now <= n->Time || now - n->Time <= SILENT_CONNECTION_SECONDS) continue;
    DebugPrint("%s: %d timeout, closing\n", "WBSOScheduler", r->Socket);
    shutdown(r->Socket, SHUT_RDWR);
    n->ShutDown = 1;
  }
  if (server->SchedulerBlocking > 0) server->SchedulerBlocking--;
}

}  // namespace

const SchedulerSeams &default_scheduler_seams() {
  static const SchedulerSeams seams{real_now,
                                    OSIsPortBoundHook,
                                    OSAreWeListeningHook,
                                    ReconfigureHttpServer,
                                    RegisterWithMainServer,
                                    real_read_acl,
                                    real_expire,
                                    RestartAcceptThread,
                                    real_release};
  return seams;
}

void SchedulerPass(WBSOServer *server, SchedulerState &state, const SchedulerSeams &seams) {
  uint32_t now = seams.now();
  uint32_t flags, port, registered;
  int listen_socket;
  bool accept_missing, prefers_primary;
  {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    flags = server->Flags;
    port = server->Port & PORT_MASK;
    registered = static_cast<uint32_t>(server->Registered);
    listen_socket = server->ListenSocket;
    const WBSOStartupConfig *cfg = server->StartupConfig;
    uint32_t preferred = cfg->Port.get();
    prefers_primary = preferred == 0 || preferred == server->WBEMPort ||
                      (cfg->Flags.get() & STARTUP_PRIMARY_PORT) != 0;
    if (server->AcceptThread) state.accept_seen = true;
    accept_missing = state.accept_seen && !server->AcceptThread &&
                     !(flags & (SERVER_STOPPING | SERVER_SHUT_DOWN | SERVER_RECONNECTING));
  }
  bool reconnecting = (flags & SERVER_RECONNECTING) != 0;
  bool secondary_range = (server->StartupConfig->Flags.get() & STARTUP_SECOND_RANGE) != 0;
  if (!secondary_range && port != server->WBEMPort)
    secondary_checks(server, state, seams, port, reconnecting, prefers_primary);

  if ((flags & OPT_SLEEP_MODE_CHECK_ON) && !reconnecting && !(flags & SERVER_SHUT_DOWN) &&
      listen_socket >= 0 && state.pass % LISTEN_CHECK_PASSES == 0 &&
      !seams.listening(static_cast<int>(port), server)) {
    SERVER_TRACE(DEBUG_PORT, "%s: %d not listening\n", "WBSOScheduler", static_cast<int>(port));
    set_under_section(server, SERVER_RELISTEN | SERVER_RECONFIGURE, PORT_KEEP);
  }

  bool reconfigure;
  {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    reconfigure = (server->Flags & SERVER_RECONFIGURE) != 0;
    server->Flags &= ~SERVER_RECONFIGURE;
  }
  if (reconfigure) seams.reconfigure(server);

  if (accept_missing) {
    DebugPrint("%s: accept thread missing, restarting\n", "WBSOScheduler");
    seams.restart_accept(server);
  }

  if (registered == 0) {
    DebugPrint("%s: notify proxy\n", "WBSOScheduler");
    set_under_section(server, SERVER_REGISTER_REQUESTED, 0);
    seams.register_main(server);
  }

  if (!(flags & OPT_AUTO_DELETE_USERS_OFF)) expire_user_caches(server, state, seams, now);
  release_memory(server, seams);
  OSReleaseThreadStacks();
  shut_silent_connections(server, now);
  state.pass++;
}

void RestartAcceptThread(WBSOServer *server) {
  bool need_socket;
  {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    if (server->AcceptThread || (server->Flags & (SERVER_STOPPING | SERVER_SHUT_DOWN))) return;
    need_socket = server->ListenSocket < 0;
    if (need_socket) server->Port |= PORT_KEEP;  // listen again on the port we had
  }
  if (need_socket) {
    int result = 0;
    VltWbsoConfigureHTTPServer(server, CONFIG_LISTEN | CONFIG_RECONNECT_ONLY | CONFIG_NO_FOREIGN,
                               &result);
  }
  // The new thread signals its start on this event, as the first one did at start-up.
  OSEvent started = OSCreateSemaphoreEvent(&server->PoolRoot, &server->PoolGroup, TAG, __LINE__);
  if (!started) return;
  bool running;
  {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    running = !server->AcceptThread && !(server->Flags & (SERVER_STOPPING | SERVER_SHUT_DOWN)) &&
              server->ListenSocket >= 0;
    if (running) {
      server->StartupEvent = started;
      server->AcceptThread =
          OSStartThread("WBSOConnection", WBSOConnection, server->StackSize, server);
      running = server->AcceptThread != 0;
    }
  }
  if (running) OSWaitForSemaphoreEvent(started, TAG, __LINE__);
  {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    if (server->StartupEvent == started) server->StartupEvent = nullptr;
  }
  OSCloseSemaphoreEvent(&started, TAG, __LINE__);
}

extern "C" void WBSOScheduler(void *arg) {
  auto *server = static_cast<WBSOServer *>(arg);
  SchedulerState state;
  const SchedulerSeams &seams = default_scheduler_seams();
  for (bool first = true;; first = false) {
    for (int i = 0; !first && i < SLEEP_SLICES && !stopping(server); i++)
      OSSleep(1000 / SLEEP_SLICES);
    // A stop that ends the sleep runs no further pass: its requests to other servers could
    // hold the shutdown up.
    if (stopping(server)) break;
    SchedulerPass(server, state, seams);
  }
  DebugPrint("%s: shutdown\n", "WBSOScheduler");
  {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    server->SchedulerThread = 0;
  }
  OSEndThread("WBSOScheduler");
}

}  // namespace wscore
