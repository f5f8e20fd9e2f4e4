// The administrator's password change carried by a 0004 token.
#pragma once

#include <string_view>

#include "webserver/core/server.h"
#include "webserver/services/session.h"

namespace wscore {
struct WBSORequest;
}

namespace wssvc {

struct PasswordChange {
  wscore::WBSOServer *Server;
  wscore::WBSORequest *Request;  // for the user list's lookups
  int Number;                    // names the request in debug lines
  HttpSession *Session;          // whose token was accepted
  const char *AccountName;       // the "Veltra-WBEM-AccountName" value; null changes nothing
  std::string_view Token;        // the 72 characters of the accepted token
};

// Sets the new hash of every user named AccountName (case ignored), then rewrites the access
// file. Only a session of group "administrator" may, and only when the checksum holds with its
// user's hash, which also unscrambles the new hash. 1 when a user was changed. The caller holds
// section 6.
int ChangeAccountPassword(const PasswordChange &change);

}  // namespace wssvc
