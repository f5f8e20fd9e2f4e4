// Start-up and shutdown of one server.
#include "webserver/core/server_startup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include "runtime/fd.h"
#include "runtime/paths.h"
#include "webserver/core/api_version.h"
#include "webserver/core/configure.h"
#include "webserver/core/connection.h"
#include "webserver/core/debug.h"
#include "webserver/core/debug_files.h"
#include "webserver/core/directories.h"
#include "webserver/core/dispatch.h"
#include "webserver/core/event.h"
#include "webserver/core/files.h"
#include "webserver/core/global_event.h"
#include "webserver/core/host_entity.h"
#include "webserver/core/hostlookup.h"
#include "webserver/core/ident.h"
#include "webserver/core/ospath.h"
#include "webserver/core/pool.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_port.h"
#include "webserver/core/server_trace.h"
#include "webserver/core/socket.h"
#include "webserver/core/thread.h"
#include "webserver/services/entry.h"

namespace wscore {

namespace {

constexpr const char *TAG = "server";
constexpr const char *DEFAULT_BASE = "/var/spool/veltra/wbem";
constexpr int SHUTDOWN_WAIT_ROUNDS = 3;

// The count decides who does process-wide work: the start-up that raises it to 1 runs
// OSInitialize, and the shutdown that brings it back to 0 may turn the debug output off.
int instances = 0;

// The termination event outlives the server: a host thread may still be blocked on it.
uint32_t lasting_root = 0;
// Both variables are passed by address to each creation of a termination event, apart from the
// server's own pool, so freeing that pool leaves the event in place.
uint32_t lasting_group = POOL_NEW_GROUP;

// The generator is seeded once, on the first call, and has no lock of its own; it relies on
// servers being started from one thread at a time.
uint32_t random_number() {
  static std::mt19937 gen(std::random_device{}());
  return gen();
}

// Cuts in place: "/a/b//" becomes "/a/b", while "/" keeps its one character and an empty text is
// left as it is. Backslashes count too, because this runs before they are converted.
void cut_trailing_slashes(char *path) {
  size_t n = strlen(path);
  while (n > 1 && (path[n - 1] == '/' || path[n - 1] == '\\')) path[--n] = '\0';
}

// Copies the text with its terminating zero into the server's pool. The copy is not freed singly;
// it goes when the pool is freed at shutdown.
char *pool_text(WBSOServer *s, const std::string &text) {
  auto *p = static_cast<char *>(
      VltWbsoCallocMemory(&s->PoolRoot, &s->PoolGroup, 1, text.size() + 1, TAG, __LINE__));
  memcpy(p, text.c_str(), text.size() + 1);
  return p;
}

void make_directory(const std::string &path) {
  SectionLock lock(CS_DIRECTORY, TAG, __LINE__);
  OSCreateDirectory(path.c_str(), 0700);  // it holds hashes, cookies and posted bodies
}

// Steps 4 and 5: the record with its fixed values and names.
WBSOServer *new_server(const WBSOStartupConfig *cfg) {
  // The pool numbers start in locals because the record that will keep them is itself the first
  // allocation from that pool. They are stored in the record further down, and later allocations
  // for this server go through those fields.
  uint32_t root = 0;
  uint32_t group = POOL_NEW_GROUP;
  auto *s = static_cast<WBSOServer *>(
      VltWbsoCallocMemory(&root, &group, 1, sizeof(WBSOServer), TAG, __LINE__));
  s->Size = sizeof(WBSOServer);
  snprintf(s->Name, sizeof s->Name, "VeltraHTTPServer");
  snprintf(s->Realm, sizeof s->Realm, "VeltraWBSDRealm");
  s->VersionMajor = VERSION_MAJOR;
  s->VersionMinor = VERSION_MINOR;
  s->VersionRevision = VERSION_REVISION;
  s->VersionFinal = VERSION_FINAL;
  s->PoolRoot = root;
  s->PoolGroup = group;
  VltWbsoNamePool(root, group, cfg->Name, TAG, __LINE__);
  s->WBEMPort = WBEM_PORT;
  s->FirstRangeStart = FIRST_RANGE_START;
  s->FirstRangeEnd = FIRST_RANGE_END;
  s->SecondRangeStart = SECOND_RANGE_START;
  s->SecondRangeEnd = SECOND_RANGE_END;
  s->StackSize = DEFAULT_STACK_SIZE;
  s->CookieType = 1;
  s->StartTime = static_cast<uint32_t>(time(nullptr));
  // The unsigned sum may wrap around. The random part keeps two servers started within the same
  // second from sharing a number merely because of the clock.
  s->ServerId = s->StartTime + random_number();
  // Descriptors need an explicit -1, since 0 would be a valid descriptor.
  s->ListenSocket = -1;
  s->MonitorSocket = -1;
  s->ConfigFile = -1;

  // The flag alone selects the record's address, but its host name is used only when it is also
  // non-empty; otherwise the machine's node name stands in. At most 63 characters of the name go
  // into SystemName, and DeviceId repeats that shortened text.
  bool own = (cfg->Flags.get() & STARTUP_USE_ADDRESS) != 0;
  if (own && cfg->HostName[0])
    snprintf(s->SystemName, sizeof s->SystemName, "%.63s", cfg->HostName);
  else
    OSGetHostName(s->SystemName, sizeof s->SystemName);
  // Stays 1 during start-up; WBSOStartupHTTPServer sets it to 0 under section 2 once everything
  // has succeeded.
  s->Registered = 1;
  snprintf(s->DeviceId, sizeof s->DeviceId, "%s", s->SystemName);
  // Both choices are in network order: inet_addr returns it, and htonl converts the loopback
  // constant to it.
  s->HostNetIp = own ? inet_addr(cfg->Address) : htonl(INADDR_LOOPBACK);
  if (own && cfg->HostName[0])
    snprintf(s->HostName, sizeof s->HostName, "%s", cfg->HostName);
  else
    OSGetHostName(s->HostName, sizeof s->HostName);
  SERVER_TRACE(DEBUG_STARTUP | DEBUG_BASIC, "%s: hostname '%s'\n", "WBSOStartupHTTPServer",
               s->HostName);
  return s;
}

// Step 6: the host entity of our name, else of 127.0.0.1; null when there is none.
hostent *host_entity(WBSOServer *s, HostLookup *lookup) {
  hostent *h = s->HostName[0] ? OSGetHostByName(s->HostName, lookup) : nullptr;
  if (h) return h;
  // The flag records that our own name did not resolve, and it is set even when the loopback
  // lookup below succeeds.
  s->Flags |= SERVER_NO_HOST_ENTITY;
  in_addr lo{htonl(INADDR_LOOPBACK)};
  return OSGetHostByAddr(&lo, sizeof lo, AF_INET);
}

// Step 8: the configuration base and its directories.
void prepare_directories(WBSOServer *s) {
  // This is the server's copy of the record, so the default base, the trimming and the slash
  // conversion do not reach the host's own record.
  WBSOStartupConfig *cfg = s->StartupConfig;
  if (cfg->ConfigBase[0] == '\0')
    snprintf(cfg->ConfigBase, sizeof cfg->ConfigBase, "%s", rt::suite_path(DEFAULT_BASE).c_str());
  // Trimming comes before any path is built, because the code below appends "/ini/" and the like:
  // a base of "/x/" would otherwise give "/x//ini/".
  cut_trailing_slashes(cfg->ConfigBase);
  cut_trailing_slashes(cfg->ExtensionBase);
  std::string base = cfg->ConfigBase;
  CreateParentDirectories(base.c_str());  // an installation may not have made them yet
  make_directory(base + "/");
  make_directory(base + "/ini/");
  make_directory(base + "/cache/");
  make_directory(base + "/homepage/");
  OSBackslashToSlash(cfg->ConfigBase);
  OSBackslashToSlash(cfg->ExtensionBase);
  // Built after the conversion above so that it carries the converted spelling. It needs a pool
  // copy because the record keeps the pointer, whereas home below serves the trace alone.
  s->CacheDirectory = pool_text(s, std::string(cfg->ConfigBase) + "/cache");
  std::string home = std::string(cfg->ConfigBase) + "/homepage";
  SERVER_TRACE(DEBUG_BASIC | DEBUG_STARTUP,
               "%s: %s %d.%d.%d (%s)\nWBSOName: %s\nWBEMDirectory: %s\nExtensionBase: %s\n"
               "ClientCache:   %s\nHomePage:      %s\n",
               "WBSOStartupHTTPServer", s->Name, s->VersionMajor, s->VersionMinor,
               s->VersionRevision, s->VersionFinal ? "final" : "pre-release", cfg->Name,
               cfg->ConfigBase, cfg->ExtensionBase, s->CacheDirectory, home.c_str());
}

// Step 10: a process number reserved by an empty EX<id>.CFG of our own.
void reserve_configuration_id(WBSOServer *s) {
  // A number that is already non-zero, for instance from the adopted configuration, is kept and no
  // file is made. A drawn number of 0 fails to end the loop, so another one is drawn.
  while (s->ConfigurationId == 0) {
    uint32_t id = static_cast<uint32_t>(time(nullptr)) - random_number();
    char digits[8];
    EncodeBase32(id, digits, 6);
    std::string path = std::string(s->StartupConfig->ConfigBase) + "/EX" + digits + ".CFG";
    // Exclusive creation makes test and reservation one step: when another process already has the
    // file, the open fails with EEXIST and the loop tries a new number. Other errors would
    // probably repeat, so they end the loop instead.
    rt::Fd fd(OSOpenLockedFile(path.c_str(), OS_O_EXCL | OS_O_TRUNC, OS_LOCK_NONE, 0600));
    if (fd.get() < 0) {
      if (errno == EEXIST) continue;
      DebugPrint("%s: error %d %s\n", "WBSOStartupHTTPServer", errno, path.c_str());
      s->ConfigurationId = id;  // the number stays ours without its reservation file
      break;
    }
    s->ConfigurationId = id;
  }
}

// Step 12: the host entity copy and the per-adapter arrays.
void prepare_adapters(WBSOServer *s, const hostent *h) {
  // The entity is copied into the server's pool, so the record does not depend on the resolver's
  // storage, which a later lookup may overwrite. The returned adapter count sizes the arrays
  // below.
  s->AdapterCount = CopyHostEntity(&s->PoolRoot, &s->PoolGroup, h, &s->HostEntity,
                                   &s->HostEntitySize, &s->AliasCount, &s->AddressCount);
  s->MonitorSocket = -1;
  size_t n = static_cast<size_t>(s->AdapterCount);
  // With no adapters it still asks for one element, so no request is for zero bytes; the loop
  // below then runs no rounds and that element stays unused.
  auto alloc = [s](size_t count, size_t size) {
    return VltWbsoCallocMemory(&s->PoolRoot, &s->PoolGroup, count ? count : 1, size, TAG, __LINE__);
  };
  s->AdapterSockets = static_cast<int32_t *>(alloc(n, sizeof(int32_t)));
  s->DiscoveryIntervals = static_cast<int32_t *>(alloc(n, sizeof(int32_t)));
  s->DiscoveryGroups = static_cast<uint32_t *>(alloc(n, sizeof(uint32_t)));
  s->ElectionStates = static_cast<uint32_t *>(alloc(n, sizeof(uint32_t)));
  s->ManagementServers = static_cast<void **>(alloc(n, sizeof(void *)));
  s->DiscoveryTables = static_cast<uint8_t **>(alloc(n, sizeof(uint8_t *)));
  // Each adapter gets 32 bytes, which is 256 bits; three adapters take 96 bytes in one block.
  s->ReannounceBitmaps = static_cast<uint8_t *>(alloc(n, 32));
  for (size_t i = 0; i < n; i++) {
    s->AdapterSockets[i] = -1;
    s->DiscoveryTables[i] = static_cast<uint8_t *>(alloc(DISCOVERY_ENTRIES, DISCOVERY_ENTRY_SIZE));
  }
}

// Step 14: the accept thread, started once the configuration is complete.
void start_accept_thread(WBSOServer *s) {
  // The events must exist before the thread starts, since it receives the server and can run at
  // once.
  s->StartupEvent = OSCreateSemaphoreEvent(&s->PoolRoot, &s->PoolGroup, TAG, __LINE__);
  s->AcceptEndedEvent = OSCreateSemaphoreEvent(&s->PoolRoot, &s->PoolGroup, TAG, __LINE__);
  s->TerminationEvent = OSCreateSemaphoreEvent(&lasting_root, &lasting_group, TAG, __LINE__);
  {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    // The handle is stored under section 2 because threads_running reads it there as the mark of a
    // live accept thread.
    s->AcceptThread = OSStartThread("WBSOConnection", WBSOConnection, s->StackSize, s);
  }
  // Start-up goes no further until this event is signalled. It is needed just once and closed
  // right after, while AcceptEndedEvent is kept for the shutdown to wait on.
  OSWaitForSemaphoreEvent(s->StartupEvent, TAG, __LINE__);
  OSCloseSemaphoreEvent(&s->StartupEvent, TAG, __LINE__);
  SERVER_TRACE(DEBUG_STARTUP | DEBUG_BASIC, "%s[%dw]: started\n", "WBSOStartupHTTPServer",
               listen_socket(s));
}

// Reads all the marks in one hold of section 2, so the answer describes a single moment. The
// section is free again between two polls, which lets ending threads take it.
bool threads_running(WBSOServer *s) {
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  return s->SchedulerThread || s->BroadcasterThread || s->NotifierThread || s->MonitorThread ||
         s->SearchThread || s->ActiveRequests || s->ClientThreads || s->AcceptThread;
}

// Marks the server as shutting down; false when a shutdown marked it before (only the first of
// two concurrent shutdowns goes on). Then ends the extensions and wakes the accept thread.
bool begin_shutdown(WBSOServer *s) {
  // The test and the setting of the flags happen in one hold, which is what makes exactly one
  // caller win. The hold also covers the walk of the extension list and the calls into the
  // extensions.
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  DebugPrint("%s[%dw]: entering shutdown\n", "WBSOShutdownHTTPServer", s->ListenSocket);
  if (s->Flags & SERVER_SHUT_DOWN) return false;
  s->Flags |= SERVER_STOPPING | SERVER_SHUT_DOWN;
  for (wssvc::WBSOIsapiReference *e = s->Extensions; e; e = e->Next) {
    if (!e->TerminateExtension) continue;
    DebugPrint("%s[%dw]: %s->Termination\n", "WBSOShutdownHTTPServer", s->ListenSocket, e->Name);
    e->TerminateExtension(2);
  }
  ShutdownCommunications(s);
  return true;
}

// Wakes every request thread that still has its connection; each closes its own socket.
void wake_requests(WBSOServer *s) {
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  for (ConnectionRecord *r = s->ConnectionRecords; r; r = r->next) {
    WBSORequest *req = r->Current;
    if (!req || req->Socket < 0) continue;  // Socket changes only under this section
    DebugPrint("%s[%d]: shutdown request\n", "WBSOShutdownHTTPServer", req->Socket);
    // Shutting down rather than closing wakes a thread blocked on the socket but leaves the
    // descriptor number taken. A close here could let the number be reused while the request
    // thread still works with it.
    shutdown(req->Socket, SHUT_RDWR);
  }
}

}  // namespace

int IncreaseInstance() { return ++instances; }

// Must come before the first SectionLock, which needs the initialized sections. It runs again if
// the instance count has fallen to 0 and a new server starts.
void OSInitialize(WBSOStartupConfig *config, const char *tag, int line) {
  OSInitializeCriticalSections(tag, line);
  VltWbsoOpenDebugFile(config);
}

// The count stops at 0: after one start, two calls both return 0.
int DecreaseInstance() {
  if (instances > 0) instances--;
  return instances;
}

// Errors found before the server record exists undo their own steps and return. From then on
// failures are collected in result and end in WBSOShutdownHTTPServer, which also takes back the
// instance count.
int WBSOStartupHTTPServer(WBSOStartupConfig *config, WBSOServer **out) {
  if (out) *out = nullptr;
  // Checked before the instance is counted, so a rejected record leaves nothing to undo.
  if (!config || config->Size.get() != STARTUP_CONFIG_SIZE || config->Name[0] == '\0')
    return WBSO_BAD_RECORD;
  if (IncreaseInstance() == 1) {
    OSInitialize(config, TAG, __LINE__);
    DebugPrint("%s: debugfile '%s'\n", "WBSOStartupHTTPServer", debug_file_path());
  }
  int result = OSStartupSockets();
  if (result != 0) {
    DecreaseInstance();
    return result;
  }
  WBSOServer *s = new_server(config);
  HostLookup lookup;
  hostent *h = host_entity(s, &lookup);
  // A missing host entity does not return at once: result enters the configuration step as 9, and
  // prepare_adapters is skipped because there is nothing to copy.
  result = h ? 0 : WBSO_NO_HOST_ENTITY;
  s->StartupConfig = static_cast<WBSOStartupConfig *>(VltWbsoCallocMemory(
      &s->PoolRoot, &s->PoolGroup, 1, sizeof(WBSOStartupConfig), TAG, __LINE__));
  // Copied after OSInitialize, so debug options rewritten there are in the copy as well.
  memcpy(s->StartupConfig, config, sizeof *config);
  prepare_directories(s);
  {
    // The read holds the server-process file (section 4) until the write closes it, so section
    // 2 stays taken from the read to the write: taking it again in between would take 2 while
    // holding 4, the reverse of their order.
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    // The order counts: the adopted configuration may already supply a number, a new one is
    // reserved only if it did not, and the write follows once the number is settled.
    wssvc::VltWbsoReadConfiguration(s);
    wssvc::VltWbsoAdoptConfiguration(s);
    reserve_configuration_id(s);
    wssvc::VltWbsoWriteConfiguration(s);
  }
  if (h) prepare_adapters(s, h);
  SERVER_TRACE(DEBUG_STARTUP, "%s: %s#%d\n", "WBSOStartupHTTPServer", TAG, __LINE__);
  VltWbsoConfigureHTTPServer(s, CONFIG_VERIFY | CONFIG_LISTEN | CONFIG_NO_FOREIGN, &result);
  if (result == 0 && listen_socket(s) >= 0) start_accept_thread(s);
  if (result == 0) {
    wssvc::VltWbsoRegisterProxyExtension(s);
    SetForeignExtensionHandler(wssvc::ForwardExtensionRequest);
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    s->Registered = 0;
  }
  if (result != 0) {
    // s may be freed by this call and must not be used after it; only the local result is
    // returned.
    WBSOShutdownHTTPServer(s);
    return result;
  }
  DeleteOldDebugFiles(s);
  if (out) *out = s;
  return 0;
}

// The event outlives the server record; it is read under section 2 so that a shutdown, which
// frees the record after taking section 2, is ordered after the read.
static OSEvent termination_event(WBSOServer *server) {
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  return server->TerminationEvent;
}

// termination_event releases section 2 before the wait begins. Waiting while holding it would
// block the shutdown and every other thread that needs the section.
void WBSOWaitForShutdown(WBSOServer *server) {
  if (ServerRecordValid(server)) OSWaitForSemaphoreEvent(termination_event(server), TAG, __LINE__);
}

// Only wakes the waiting host; the sockets and threads stay as they are until
// WBSOShutdownHTTPServer is called.
void WBSOSignalShutdown(WBSOServer *server) {
  if (ServerRecordValid(server)) OSSignalSemaphoreEvent(termination_event(server), TAG, __LINE__);
}

// A null server skips to the instance count, which is still lowered. An invalid record, or a
// server already shutting down, returns without lowering it, so one server is counted down once.
void WBSOShutdownHTTPServer(WBSOServer *s) {
  if (s && !ServerRecordValid(s)) {
    DebugPrint("%s[-]: not a server record\n", "WBSOShutdownHTTPServer");
    return;
  }
  if (s) {
    if (!begin_shutdown(s)) return;
    // The accept thread has to be finished before wake_requests walks the connections; otherwise a
    // connection accepted after the walk would not be woken.
    OSWaitForSemaphoreEvent(s->AcceptEndedEvent, TAG, __LINE__);
    OSCloseSemaphoreEvent(&s->AcceptEndedEvent, TAG, __LINE__);
    wake_requests(s);
    if (s->SearchThreadRecord) {
      wssvc::VltWbsoSignalSearchThread(s);
      OSSleep(0);
    }
    // Both loops test the threads, so the wait ends soon after the last one leaves. At worst it
    // sleeps 3 x 20 x 50 ms, about three seconds.
    for (int round = SHUTDOWN_WAIT_ROUNDS; round > 0 && threads_running(s); round--) {
      DebugPrint("%s[%dw]: thread wait, retry %d\n", "WBSOShutdownHTTPServer", listen_socket(s),
                 round);
      for (int i = 0; i < 20 && threads_running(s); i++) OSSleep(50);
    }
    DebugPrint("%s[%dw]: release resources\n", "WBSOShutdownHTTPServer", listen_socket(s));
    OSCleanupSockets();
    bool remove;
    {
      SectionLock lock(CS_SERVER, TAG, __LINE__);
      // The flag is copied out so that the removal runs with section 2 released. It must also come
      // before the pools are freed, since the name it passes lies in the server's pool.
      remove = (s->Flags & SERVER_REMOVE_RECORD) != 0;
    }
    if (remove) wssvc::VltWbsoRemoveConfiguration(s, s->StartupConfig->Name);
    // If a thread outlasted the wait, the pools are deliberately left allocated, because that
    // thread may still use the record.
    if (!threads_running(s)) VltWbsoFreePools(s->PoolRoot, TAG, __LINE__);
  }
  DebugPrint("%s[-]: decrease instance\n", "WBSOShutdownHTTPServer");
  if (DecreaseInstance() == 0 && unload_holders() == 0) {
    DebugPrint("%s[-]: debug off\n", "WBSOShutdownHTTPServer");
    DebugOff();
    // The last shutdown does not return until GetGlobalServerEvent yields zero, which it checks
    // once a second.
    SignalGlobalServerEvent();
    while (GetGlobalServerEvent()) OSSleep(1000);
  }
}

// A size equal to the default is ignored, like smaller ones. OSStartThread disregards the size it
// is given, so the stored value does not enlarge the stacks it creates.
void WBSOSetIsapiStackSize(WBSOServer *server, uint32_t size) {
  if (!ServerRecordValid(server) || size <= DEFAULT_STACK_SIZE) return;
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  server->StackSize = size;
}

// For a null name or the server's own, this only sets flags, and the shutdown removes the record
// later. Another name is removed at once, but only by a secondary process; elsewhere the call
// returns 0 without doing anything.
int WBSOUninstall(WBSOServer *server, const char *name, uint32_t options) {
  if (!ServerRecordValid(server)) return 12;
  const char *own = server->StartupConfig->Name;
  bool secondary = (server->StartupConfig->Flags.get() & STARTUP_SECONDARY) != 0;
  {
    SectionLock lock(CS_SERVER, TAG, __LINE__);
    if (!name || OSStricmp(name, own) == 0) {
      server->Flags |= SERVER_REMOVE_RECORD;
      if (options & 1) server->Flags |= SERVER_DELETE_BASE;
      return 0;
    }
    if (secondary && (options & 1)) server->Flags |= SERVER_DELETE_BASE;
  }
  if (secondary) wssvc::VltWbsoRemoveConfiguration(server, name);
  return 0;
}

// The text lies inside the server record, so the pointer is good only until the server is freed.
// An invalid server gives an empty text, never null.
const char *WBSOGetSystemName(WBSOServer *server) {
  return ServerRecordValid(server) ? server->SystemName : "";
}

}  // namespace wscore
