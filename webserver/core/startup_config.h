// WBSOStartupConfig: the start-up record a host fills for WBSOStartupHTTPServer.
//
// The record crosses the library's interface as bytes: every field has alignment 1 and the
// record measures exactly the 1,579 bytes its Size field must state. The server keeps a copy in
// its own pool (WBSOServer::StartupConfig); the port fields of that copy are rewritten by the
// port choice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "runtime/le.h"

namespace wscore {

inline constexpr uint32_t STARTUP_CONFIG_SIZE = 1579;

// Start-up flags (WBSOStartupConfig::Flags).
inline constexpr uint32_t STARTUP_PRIMARY_FIRST = 0x2;      // take 2301 first when no port yet
inline constexpr uint32_t STARTUP_SECOND_RANGE = 0x4;       // 49501-49600 only, never 2301
inline constexpr uint32_t STARTUP_HIDDEN_EXTENSIONS = 0x8;  // registered extensions are hidden
inline constexpr uint32_t STARTUP_SECONDARY = 0x20;         // secondary server process
inline constexpr uint32_t STARTUP_USE_HOST_ADDRESS = 0x40;  // use HostName and Address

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
static_assert(offsetof(WBSOStartupConfig, Size) == 0);
static_assert(offsetof(WBSOStartupConfig, Flags) == 4);
static_assert(offsetof(WBSOStartupConfig, Name) == 8);
static_assert(offsetof(WBSOStartupConfig, ConfigBase) == 268);
static_assert(offsetof(WBSOStartupConfig, ExtensionBase) == 524);
static_assert(offsetof(WBSOStartupConfig, DebugOptions) == 780);
static_assert(offsetof(WBSOStartupConfig, Port) == 1036);
static_assert(offsetof(WBSOStartupConfig, RangeStart) == 1038);
static_assert(offsetof(WBSOStartupConfig, RangeEnd) == 1040);
static_assert(offsetof(WBSOStartupConfig, ProcessTag) == 1042);
static_assert(offsetof(WBSOStartupConfig, ProcessType) == 1058);
static_assert(offsetof(WBSOStartupConfig, HostName) == 1059);
static_assert(offsetof(WBSOStartupConfig, Address) == 1319);

}  // namespace wscore
