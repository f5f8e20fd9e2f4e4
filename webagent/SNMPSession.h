// One open SNMP session to a computer with a community, as the web agent's data items use it.
#pragma once

#include <string>

#include "webagent/SnmpRequest.h"

namespace wa {

class SNMPSession {
 public:
  // Opens the session; a timeout of 11 seconds or less is kept as 12 and fewer than 3 retries
  // as 3 (both are only reported: the library's own defaults apply to the requests). Raises
  // snmp_error "Cannot connect to computer/community string:<computer>" when it cannot open.
  SNMPSession(const std::string &computer, const std::string &community, int timeout, int retries);
  virtual ~SNMPSession();
  SNMPSession(const SNMPSession &) = delete;
  SNMPSession &operator=(const SNMPSession &) = delete;

  SnmpLink *GetHandle() const { return handle_; }
  const std::string &GetComputer() const { return computer_; }
  const std::string &GetCommunity() const { return community_; }
  int GetTimeout() const { return timeout_; }
  int GetRetries() const { return retries_; }

  // The master agent the web agent asks: $SBX_SNMP_PEER ("host" or "host:port") when set,
  // otherwise the built-in computer "127.0.0.1".
  static std::string DefaultComputer();

 private:
  SnmpLink *handle_ = nullptr;  // owned; closed by the destructor
  std::string computer_;
  std::string community_;
  int timeout_;
  int retries_;
};

}  // namespace wa
