// The page road: one request for a file below the agent's directory becomes a send by the
// server. Templates (".tpl") and fragments (".tpf") are access-checked per data group and
// rendered into page files; other files are sent as they are.
//
// Template requests are served one at a time under the page mutex, held from the access check
// through rendering to the send; other requests release it before their send.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "webserver/core/isapi.h"

namespace wa {

// Results of the agent's extension.
enum ExtensionResult : uint32_t {
  EXTENSION_DONE = 1,             // the server was asked to send a file
  EXTENSION_ERROR = 4,            // nothing was sent
  EXTENSION_ACCESS_DENIED = 1015  // the server redirects the browser to its login page
};

// The process-wide switches of the page road, set by the daemon: option -z (888 sends a page
// generated earlier when it exists), the trace lines (888 while on; a signal handler flips it)
// and the shutdown flag (raised by the shutdown thread).
inline constexpr int SWITCH_ON = 888;
extern std::atomic<int> inputflag_Bypass;
extern std::atomic<int> DisplayFilename;
extern std::atomic<bool> ShuttingDown;

uint32_t ProcessFile(wscore::IsapiECB *ecb);
// Asks the server for the caller's rights on every data group (code 2005) and sets each
// group's levels; false at the first group without rights or with an invalid answer, and for
// a local request without a community. community receives the local community.
bool CheckAccess(wscore::IsapiECB *ecb, std::string &community, bool remote);

}  // namespace wa
