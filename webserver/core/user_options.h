// The server's run-time settings: the thirteen user option flags, the process-wide expiry and
// memory settings and the option string that the ini writer stores back.
#pragma once

#include <atomic>
#include <cstdint>

#include "webserver/core/server.h"

namespace wscore {

struct WBSOServer;

// One user option: the bit set means "on" for sense 1 and "off" for sense 0.
struct UserOptionFlag {
  const char *name;
  int sense;
  uint32_t bit;
};

inline constexpr int USER_OPTION_COUNT = 13;
extern const UserOptionFlag USER_OPTION_FLAGS[USER_OPTION_COUNT];

// Option bits the rest of the library tests.
inline constexpr uint32_t OPT_ACTIVE_DISCOVERY_OFF = 0x4;
inline constexpr uint32_t OPT_ANONYMOUS_ACCESS_OFF = 0x10;
inline constexpr uint32_t OPT_IP_SECURITY_OFF = 0x20;
inline constexpr uint32_t OPT_URL_SYNC_OFF = 0x80;
inline constexpr uint32_t OPT_REQUEST_LOGGING_ON = 0x100;
inline constexpr uint32_t OPT_AUTO_DELETE_USERS_OFF = 0x200;
inline constexpr uint32_t OPT_DISCOVERY_MASTER_OFF = 0x400;
inline constexpr uint32_t OPT_FULL_DISCOVERY_ON = 0x800;
inline constexpr uint32_t OPT_AUTO_DISABLE_SERVER_ON = 0x4000;
inline constexpr uint32_t OPT_SLEEP_MODE_CHECK_ON = 0x40000;
inline constexpr uint32_t OPT_LOCAL_SECURITY_ACCESS_ON = 0x80000;
inline constexpr uint32_t OPT_SCHEDULER_OFF = 0x200000;
inline constexpr uint32_t OPT_TARGET_FILE_DELETE_OFF = 0x2000000;

inline constexpr uint32_t OPTION_BITS =
    OPT_ACTIVE_DISCOVERY_OFF | OPT_ANONYMOUS_ACCESS_OFF | OPT_IP_SECURITY_OFF | OPT_URL_SYNC_OFF |
    OPT_REQUEST_LOGGING_ON | OPT_AUTO_DELETE_USERS_OFF | OPT_DISCOVERY_MASTER_OFF |
    OPT_FULL_DISCOVERY_ON | OPT_AUTO_DISABLE_SERVER_ON | OPT_SLEEP_MODE_CHECK_ON |
    OPT_LOCAL_SECURITY_ACCESS_ON | OPT_SCHEDULER_OFF | OPT_TARGET_FILE_DELETE_OFF;
// The options share the server's flag word with the server's own bits.
static_assert((OPTION_BITS & SERVER_STATE_BITS) == 0, "an option bit is also a server bit");

// Process-wide settings; written by the configuration, read by the scheduler without a lock.
struct UserSettings {
  std::atomic<int32_t> UserExpirationDays{30};
  std::atomic<int32_t> UserExpirationMinutes{0};
  std::atomic<int32_t> ReleaseFreeMemoryMinutes{30};
  std::atomic<int32_t> ForceBadPostFailure{0};
  // Connect and read deadline of the server's outgoing HTTP requests (ClientTimeout).
  std::atomic<int32_t> ClientTimeoutSeconds{30};
};
UserSettings &user_settings();

// Applies one Key=Value pair and records an accepted key in the option string. Nothing happens
// when key or value is null.
void VltWbsoConfigureUserOptions(WBSOServer *server, const char *key, const char *value);

// Restores every default; the option string becomes none.
void ResetToDefault(WBSOServer *server);

// Default of DiscoveryIntervals and of each discovery table entry's Threshold.
inline constexpr int32_t DEFAULT_DISCOVERY_INTERVAL = 15;

}  // namespace wscore
