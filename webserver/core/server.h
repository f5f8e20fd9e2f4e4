// The start-up record a host passes to the web server, and the server record that
// WBSOStartupHTTPServer builds in a pool root of its own.
//
// The server record lives zeroed in the first group of the server's root and holds only plain
// words, texts and pointers into that pool (pool memory holds bytes, not objects with
// destructors). Every part of the web server library reads it; flags, the port word, thread
// markers, counters and lists are changed under critical section 2 (server state).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "runtime/le.h"
#include "webserver/core/event.h"
#include "webserver/core/thread.h"

struct hostent;

namespace wssvc {
struct WBSOIsapiReference;  // the extension registry, webserver/services/extension.h
struct FileSearchList;      // the background file search, webserver/services/filesearch.cc
}  // namespace wssvc

namespace wscore {

inline constexpr uint32_t STARTUP_CONFIG_SIZE = 1579;

// Start-up flags.
inline constexpr uint32_t STARTUP_PRIMARY_PORT = 0x2;  // no port chosen yet: take 2301 first
inline constexpr uint32_t STARTUP_SECOND_RANGE = 0x4;  // 49501-49600 only, never 2301
inline constexpr uint32_t STARTUP_HIDDEN_EXTENSIONS = 0x8;
inline constexpr uint32_t STARTUP_SECONDARY = 0x20;    // secondary server process
inline constexpr uint32_t STARTUP_USE_ADDRESS = 0x40;  // HostName and Address of the record count

// Filled by the host; its Size must state 1579. Fields follow each other without gaps. The
// server keeps a copy (WBSOServer::StartupConfig) whose port fields the port choice rewrites.
struct WBSOStartupConfig {
  rt::le_u32 Size;
  rt::le_u32 Flags;
  char Name[260];
  char ConfigBase[256];
  char ExtensionBase[256];
  char DebugOptions[256];
  rt::le_u16 Port;
  rt::le_u16 RangeStart;
  rt::le_u16 RangeEnd;
  char ProcessTag[16];
  uint8_t ProcessType;
  char HostName[260];
  char Address[260];
};
static_assert(sizeof(WBSOStartupConfig) == STARTUP_CONFIG_SIZE);
static_assert(alignof(WBSOStartupConfig) == 1);
static_assert(std::is_trivially_copyable_v<WBSOStartupConfig>);
static_assert(offsetof(WBSOStartupConfig, Flags) == 4 && offsetof(WBSOStartupConfig, Name) == 8 &&
              offsetof(WBSOStartupConfig, ConfigBase) == 268 &&
              offsetof(WBSOStartupConfig, ExtensionBase) == 524 &&
              offsetof(WBSOStartupConfig, DebugOptions) == 780 &&
              offsetof(WBSOStartupConfig, Port) == 1036 &&
              offsetof(WBSOStartupConfig, RangeStart) == 1038 &&
              offsetof(WBSOStartupConfig, RangeEnd) == 1040 &&
              offsetof(WBSOStartupConfig, ProcessTag) == 1042 &&
              offsetof(WBSOStartupConfig, ProcessType) == 1058 &&
              offsetof(WBSOStartupConfig, HostName) == 1059 &&
              offsetof(WBSOStartupConfig, Address) == 1319);

struct WBSORequest;
struct ConnectionRecord;
struct ActiveRequestNode;
struct HoldListNode;

inline constexpr uint16_t WBEM_PORT = 2301;
inline constexpr uint16_t FIRST_RANGE_START = 49400;
inline constexpr uint16_t FIRST_RANGE_END = 49500;
inline constexpr uint16_t SECOND_RANGE_START = 49501;
inline constexpr uint16_t SECOND_RANGE_END = 49600;
inline constexpr uint32_t DEFAULT_STACK_SIZE = 65536;
inline constexpr int DISCOVERY_ENTRIES = 256;
inline constexpr int DISCOVERY_ENTRY_SIZE = 222;
inline constexpr int DISCOVERY_THRESHOLD_OFFSET = 220;  // signed byte, 5 after a reset

// Server flags (WBSOServer::Flags) that are not user options.
inline constexpr uint32_t SERVER_LISTENING = 0x1;             // a listen socket was set up
inline constexpr uint32_t SERVER_REGISTER_REQUESTED = 0x2;    // register with the main server
inline constexpr uint32_t SERVER_STOPPING = 0x40;             // every thread leaves its loop
inline constexpr uint32_t SERVER_SHUT_DOWN = 0x1000;          // WBSOShutdownHTTPServer has run
inline constexpr uint32_t SERVER_NO_HOST_ENTITY = 0x10000;    // 127.0.0.1 used, discovery off
inline constexpr uint32_t SERVER_RELISTEN = 0x20000;          // reconnect on the same port
inline constexpr uint32_t SERVER_RECONNECTING = 0x100000;     // the listen socket is replaced
inline constexpr uint32_t SERVER_REMOVE_RECORD = 0x400000;    // drop our VLTWBSD.CFG record
inline constexpr uint32_t SERVER_CONFIG_SHUTDOWN = 0x800000;  // shared configuration shuts down
inline constexpr uint32_t SERVER_DELETE_BASE = 0x1000000;     // also delete the configuration base
inline constexpr uint32_t SERVER_RECONFIGURE = 0x4000000;     // the scheduler reconfigures
inline constexpr uint32_t SERVER_RELEASE_MEMORY = 0x8000000;  // release free memory now
inline constexpr uint32_t SERVER_STATE_BITS =
    SERVER_LISTENING | SERVER_REGISTER_REQUESTED | SERVER_STOPPING | SERVER_SHUT_DOWN |
    SERVER_NO_HOST_ENTITY | SERVER_RELISTEN | SERVER_RECONNECTING | SERVER_REMOVE_RECORD |
    SERVER_CONFIG_SHUTDOWN | SERVER_DELETE_BASE | SERVER_RECONFIGURE | SERVER_RELEASE_MEMORY;

// Request bits of the port word (WBSOServer::Port); the low 16 bits are the port.
inline constexpr uint32_t PORT_KEEP = 0x80000000;   // keep the current port if still allowed
inline constexpr uint32_t PORT_RETRY = 0x40000000;  // retry the bind while the port is in use
inline constexpr uint32_t PORT_MOVE = 0x20000000;   // leave the current port, choose another
inline constexpr uint32_t PORT_MASK = 0xFFFF;

// The start-up record's version of the library.
inline constexpr uint32_t VERSION_MAJOR = 3;
inline constexpr uint32_t VERSION_MINOR = 7;
inline constexpr uint32_t VERSION_REVISION = 0;
inline constexpr uint32_t VERSION_FINAL = 1;

struct NotifierArguments {
  int32_t interval;
  int32_t countdown;
  int32_t adapter;
};

struct WBSOServer {
  uint32_t Size;  // sizeof(WBSOServer)
  uint32_t VerifyState;
  void *Configuration;  // records read from VLTWBSD.CFG
  char Name[32];
  uint32_t VersionMajor, VersionMinor, VersionRevision, VersionFinal;
  WBSOStartupConfig *StartupConfig;  // the server's own copy
  wssvc::WBSOIsapiReference *Extensions;
  uint32_t PoolRoot;
  uint32_t PoolGroup;
  uint32_t LastUser;
  uint32_t ConfigurationId;
  uint32_t ServerId;
  int32_t ConfigFile;
  // Server and option bits: written under section 2, read anywhere (one atomic word, so a
  // reader outside the section sees a whole value).
  std::atomic<uint32_t> Flags;
  uint32_t StartTime;
  char Realm[32];
  char DeviceId[64];
  char SystemName[64];
  char HostName[260];
  uint32_t HostNetIp;   // network byte order
  hostent *HostEntity;  // deep copy in one pool block
  int32_t HostEntitySize;
  int32_t AliasCount;    // aliases + 1
  int32_t AddressCount;  // addresses + 1
  uint16_t WBEMPort;
  uint16_t FirstRangeStart, FirstRangeEnd;
  uint16_t SecondRangeStart, SecondRangeEnd;
  uint32_t PreviousPort;
  uint32_t MovedFromPort;  // the port left at the last move request; that walk ends there
  uint32_t Port;           // port word: PORT_MASK plus the PORT_* request bits
  int32_t ListenSocket;
  int32_t Error;
  int32_t AdapterCount;
  int32_t *AdapterSockets;
  int32_t MonitorSocket;
  int32_t *DiscoveryIntervals;
  int32_t Registered;
  uint32_t StackSize;
  OSThreadHandle AcceptThread;
  MutexSemaphore *StartupEvent;
  MutexSemaphore *TerminationEvent;
  MutexSemaphore *AcceptEndedEvent;
  OSThreadHandle SchedulerThread, BroadcasterThread, NotifierThread;
  NotifierArguments Notifier;
  OSThreadHandle MonitorThread;
  OSThreadHandle SearchThread;  // set while the file-search thread runs
  uint32_t ActiveRequests;
  uint32_t ClientThreads;
  ActiveRequestNode *ActiveRequestList;
  char *CacheDirectory;
  uint32_t *ElectionStates;
  uint32_t *DiscoveryGroups;
  char *NotifierBuffer;
  uint8_t *ReannounceBitmaps;
  uint8_t **DiscoveryTables;  // per adapter: DISCOVERY_ENTRIES entries of DISCOVERY_ENTRY_SIZE
  void **ManagementServers;
  ConnectionRecord *ConnectionRecords;
  wssvc::FileSearchList *SearchThreadRecord;
  void *Sessions;
  uint32_t CookieType;
  char *InstalledIni;  // parsed copies of vltwbsd.ini
  char *HomePageIni;
  char *LoginUrls;  // ';'-separated URL prefixes of [LoginUrls]
  void *UserList;   // wssvc::AclRecord array (webserver/services/acl.h)
  void *AgentConfiguration;
  int32_t SchedulerBlocking;
  char *ClientProxy;
  char *Options;  // Key[=Value] items joined by ';'
  void *HomePageEntries;
  void *Archives;
  HoldListNode *TransactionQueue;  // hold list of URLs
  char DefaultLanguage[4];
  // When the working set's device id (0) and the configuration (1: extensions registered,
  // settings changed) last changed; pages built before are built again. Under section 2.
  uint32_t TimeSlots[2];
};

// A record the start-up built: its size word states this build's record.
inline bool ServerRecordValid(const WBSOServer *server) {
  return server != nullptr && server->Size == sizeof(WBSOServer);
}

}  // namespace wscore
