// The start-up record a host passes to the web server, and the part of the server record that
// the operating-system layer, the allocator users and the file search read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "runtime/le.h"
#include "webserver/core/thread.h"

namespace wscore {

// Start-up flags.
inline constexpr uint32_t STARTUP_PRIMARY_PORT = 0x2;
inline constexpr uint32_t STARTUP_SECOND_RANGE = 0x4;
inline constexpr uint32_t STARTUP_HIDDEN_EXTENSIONS = 0x8;
inline constexpr uint32_t STARTUP_SECONDARY = 0x20;
inline constexpr uint32_t STARTUP_USE_ADDRESS = 0x40;  // HostName and Address of the record count

// Filled by the host; its Size must state 1579. Fields follow each other without gaps.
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
static_assert(sizeof(WBSOStartupConfig) == 1579);
static_assert(std::is_trivially_copyable_v<WBSOStartupConfig>);
static_assert(offsetof(WBSOStartupConfig, Flags) == 4 && offsetof(WBSOStartupConfig, Name) == 8 &&
              offsetof(WBSOStartupConfig, ConfigBase) == 268 &&
              offsetof(WBSOStartupConfig, ExtensionBase) == 524 &&
              offsetof(WBSOStartupConfig, DebugOptions) == 780 && offsetof(WBSOStartupConfig, Port) == 1036 &&
              offsetof(WBSOStartupConfig, RangeStart) == 1038 && offsetof(WBSOStartupConfig, RangeEnd) == 1040 &&
              offsetof(WBSOStartupConfig, ProcessTag) == 1042 &&
              offsetof(WBSOStartupConfig, ProcessType) == 1058 && offsetof(WBSOStartupConfig, HostName) == 1059 &&
              offsetof(WBSOStartupConfig, Address) == 1319);

// Server flags (changed under critical section 2).
inline constexpr uint32_t SERVER_LISTENING = 0x1;
inline constexpr uint32_t SERVER_STOPPING = 0x40;
inline constexpr uint32_t SERVER_SHUT_DOWN = 0x1000;

struct FileSearchList;  // the background file search, webserver/services/filesearch.cc

// The server record, in its pool root and group; fields and lists are changed under section 2.
// Only the fields the lower layers read are declared here.
struct WBSOServer {
  uint32_t Size;
  WBSOStartupConfig *StartupConfig;  // the server's copy; ConfigBase without trailing slashes
  uint32_t PoolRoot;
  uint32_t PoolGroup;
  uint32_t Flags;
  int32_t ListenSocket;              // -1 = none
  OSThreadHandle SearchThread;       // set while the file-search thread runs
  FileSearchList *SearchThreadRecord;
};

}  // namespace wscore
