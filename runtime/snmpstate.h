// State of the SNMP client helpers, the snmpd.conf reader and the distribution detection.
//
// One SnmpState per process (snmp_state()) serves the daemons; the agent framework's
// agent_state refers to it, and the peer manager, which has no agent framework, uses it
// directly. The helpers also take a state explicitly, so a test can start from a fresh one.
// Not thread-safe: one thread at a time uses a state and its session.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runtime/distro.h"

struct snmp_session;

namespace rt {

inline constexpr size_t SNMP_APPNAME_SIZE = 32;    // at most 31 characters
inline constexpr size_t SNMP_COMMUNITY_SIZE = 64;  // at most 63 characters

struct TrapSink {
  std::string host;
  std::optional<std::string> community;  // none when the trapsink line gave none
};

struct SnmpState {
  SnmpState() = default;
  ~SnmpState();  // closes a session still open
  SnmpState(const SnmpState &) = delete;
  SnmpState &operator=(const SnmpState &) = delete;

  char appname[SNMP_APPNAME_SIZE] = "";  // empty until init_snmp_appname
  snmp_session *session = nullptr;       // from snmp_open; owned, closed by close_snmp_connection

  // What snmpd.conf said, read once (read_count 0 until then).
  char local_community[SNMP_COMMUNITY_SIZE] = "";
  int writable = 0;         // the local community came from an "rwcommunity" line
  int prefer_writable = 0;  // the caller of find_community_string wants a writable community
  int read_count = 0;
  char trap_community[SNMP_COMMUNITY_SIZE] = "";
  std::vector<TrapSink> trap_sinks;  // in file order, hosts unique

  Distribution distro;
};

// The process-wide state. Never destroyed, so it is safe to use while the process exits.
SnmpState &snmp_state();

// The community used when snmpd.conf names none: $SBX_DEFAULT_COMMUNITY, or "garnov" when that
// is unset or empty.
const char *default_community();

// Address of the local master agent: $SBX_SNMP_PEER ("host" or "host:port"), or "127.0.0.1".
std::string snmp_peer_host();

}  // namespace rt
