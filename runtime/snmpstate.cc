/*
 * Supplies the process-wide SNMP state and the default community and peer address, treating an
 * empty environment variable like an unset one.
 */
#include "runtime/snmpstate.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdlib>

namespace rt {

static constexpr const char DEFAULT_COMMUNITY[] = "garnov";
static constexpr const char DEFAULT_PEER[] = "127.0.0.1";

// The state cannot be copied, so no second destructor closes the same session.
SnmpState::~SnmpState() {
  if (session != nullptr) snmp_close(session);
}

SnmpState &snmp_state() {
  static SnmpState *state = new SnmpState;
  return *state;
}

const char *default_community() {
  const char *v = std::getenv("SBX_DEFAULT_COMMUNITY");
  return v != nullptr && *v != '\0' ? v : DEFAULT_COMMUNITY;
}

std::string snmp_peer_host() {
  const char *v = std::getenv("SBX_SNMP_PEER");
  return v != nullptr && *v != '\0' ? v : DEFAULT_PEER;
}

}  // namespace rt
