// The one SNMP session through which every tag of the agent talks to the local master agent.
//
// Made by the first request that finds a community and kept for the life of the process.
// It takes no lock of its own: the page road calls it under the page mutex.
#pragma once

#include <string>

namespace wa {

class SNMPSession;

// What one call was given: a session pointer, null until filled; it owns nothing.
class SNMPSessionHolder {
 public:
  SNMPSession *Get() const { return session_; }
  void Set(SNMPSession *session) { session_ = session; }

 private:
  SNMPSession *session_ = nullptr;
};

// The shared session (made on first use), stored in the holder and made the data items'
// current session; null when it could not be made, and the next call tries again. No local
// community raises snmp_error "Cannot connect to computer/community string:" with machine, "/"
// and community, which name the caller's view only: the session always talks to the local
// master agent.
SNMPSession *GetDataAcquisitionSession(SNMPSessionHolder &holder, const std::string &machine,
                                       const std::string &community, int timeout, int retries);

}  // namespace wa
