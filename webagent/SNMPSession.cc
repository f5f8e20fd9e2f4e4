/*
 * Ties an SNMP link to an object's lifetime: the constructor opens it or throws, and the
 * destructor closes it, so a constructed session has a usable handle.
 */
#include "webagent/SNMPSession.h"

#include <cstdlib>

#include "webagent/Errors.h"
#include "webagent/MessageTable.h"

namespace wa {

static constexpr int MIN_TIMEOUT = 12;
static constexpr int MIN_RETRIES = 3;

SNMPSession::SNMPSession(const std::string &computer, const std::string &community, int timeout,
                         int retries)
    : computer_(computer),
      community_(community),
      timeout_(timeout < MIN_TIMEOUT ? MIN_TIMEOUT : timeout),
      retries_(retries < MIN_RETRIES ? MIN_RETRIES : retries) {
  handle_ = SnmpOpen(computer_, community_);
  if (handle_ == nullptr) {
    // The destructor does not run after a throw here, and with a null handle there is nothing to
    // close.
    ThrowSnmpError(LoadString2(IDS_SNMP_CONNECT_ERR) + computer_, __LINE__, "SNMPSession");
  }
}

SNMPSession::~SNMPSession() {
  if (handle_ != nullptr) SnmpClose(handle_);
}

// An empty variable counts as unset.
std::string SNMPSession::DefaultComputer() {
  // As for the other daemons, $SBX_SNMP_PEER points the agent at a master agent elsewhere.
  if (const char *peer = std::getenv("SBX_SNMP_PEER"); peer != nullptr && *peer != '\0') {
    return peer;
  }
  return LoadString2(IDS_SNMP_COMPUTER);
}

}  // namespace wa
