/*
 * Builds one SNMP session on demand and hands the same pointer to each caller. Computer name,
 * community and session are filled in that order and each is kept once found, so a call after a
 * failure resumes at the missing piece. The pointer goes both to the holder and to the data items'
 * current session.
 */
#include "webagent/DataAcquisition.h"

#include <exception>
#include <memory>

#include "webagent/Errors.h"
#include "webagent/MessageTable.h"
#include "webagent/MgmtDataAbstract.h"
#include "webagent/SNMPSession.h"
#include "webagent/SnmpSettings.h"

namespace wa {

namespace {
struct SharedSession {
  std::string computer;
  std::string community;
  std::unique_ptr<SNMPSession> session;
};
// Never destroyed: the process ends without closing the session.
SharedSession &shared() {
  static SharedSession *state = new SharedSession;
  return *state;
}
}  // namespace

SNMPSession *GetDataAcquisitionSession(SNMPSessionHolder &holder, const std::string &machine,
                                       const std::string &community, int timeout, int retries) {
  SharedSession &s = shared();
  if (s.computer.empty()) s.computer = SNMPSession::DefaultComputer();
  if (s.community.empty()) {
    bool writable = false;
    std::string found;
    if (!GetCommunityString(found, writable)) {
      ThrowSnmpError(LoadString(IDS_SNMP_CONNECT_ERR) + machine + "/" + community, __LINE__,
                     "DataAcquisition");
    }
    s.community = found;
  }
  // Timeout and retries count only in the call that builds the session; once it exists, other
  // values have no effect.
  if (!s.session) {
    try {
      s.session = std::make_unique<SNMPSession>(s.computer, s.community, timeout, retries);
    } catch (...) {
      // The exception ends here, so the caller sees a null pointer instead.
      s.session.reset();
    }
  }
  holder.Set(s.session.get());
  SetCurrentSession(s.session.get());
  return s.session.get();
}

}  // namespace wa
