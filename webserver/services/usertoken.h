// Request authentication: every request passes VltWbsoUpdateUserToken once before dispatch,
// which ties it to a session, decides the group it runs as and builds its response cookie.
//
// Dispatch fills the inputs of a UserTokenRequest from the parsed request and reads back the
// outputs: the session (by user id and copies of its name and group), the request's user
// record, the Set-Cookie value and, when it changed, the HTTP_COOKIE the extension is to see.
// The record belongs to the request's thread.
#pragma once

#include <cstdint>

#include "webserver/core/server.h"
#include "webserver/services/session.h"

namespace wscore {
struct WBSORequest;
}

namespace wssvc {

// RequestUser::Flags: a password change was asked for and not made.
inline constexpr uint32_t USER_PASSWORD_CHANGE_PENDING = 0x1;

// The request's user record.
struct RequestUser {
  uint32_t Flags;
  uint32_t ServerId;
  uint32_t UserId;
  uint32_t Sequence;
  char Group[SESSION_TEXT_SIZE];  // the group the request runs as; "anonymous" at first
};

inline constexpr int RESPONSE_COOKIE_SIZE = 192;
inline constexpr int REQUEST_COOKIE_SIZE = 1024;

struct UserTokenRequest {
  // Inputs.
  wscore::WBSOServer *Server;
  wscore::WBSORequest *Request;  // the request itself: its server and socket for the user list
  int Number;                    // names the request in debug lines
  uint32_t ClientIp;             // network byte order
  const char *Url;
  const char *Cookie;       // HTTP_COOKIE; null when the request had no Cookie header
  const char *AllHttp;      // ALL_HTTP, for the "NoCookie" flag line
  const char *ClaimedUser;  // the "Veltra-WBEM-UserName" value; null when absent
  const char *AccountName;  // the "Veltra-WBEM-AccountName" value; null when absent
  int WbemHeaders;          // 1 when any "Veltra-WBEM-" header came with the request

  // Outputs.
  int HasSession;  // the session is the one with User.UserId
  char SessionName[SESSION_TEXT_SIZE];
  char SessionGroup[SESSION_TEXT_SIZE];
  RequestUser User;
  char ResponseCookie[RESPONSE_COOKIE_SIZE];  // the Set-Cookie value
  // The HTTP_COOKIE value the extension is to see, with this request's session cookie in
  // place of a missing or refused one; "" leaves HTTP_COOKIE as it came.
  char RequestCookie[REQUEST_COOKIE_SIZE];
};

// Returns 1 when the request's token was accepted, else 0. Takes critical section 6 (then 2 and
// 4 for the user list); 2 and 4 for a new user id come before 6 for a request without a
// session cookie, within it otherwise.
int VltWbsoUpdateUserToken(UserTokenRequest *request);

// The cookie for the response, without its expiry: a 0001 token over hash, the password hash
// of the session's user (null or empty without a session or a password), with the user
// record's ids and number. Needs no section: the caller copies the hash under section 6 and
// digests after it. Its length, 0 when it did not fit.
int BuildResponseCookie(UserTokenRequest *request, const char *hash, char *output, int size);

// "%a, %d %b %Y %H:%M:%S GMT" of now plus UserExpirationMinutes, or plus UserExpirationDays
// when the minutes are 0; 1 when it fitted.
int CookieExpiryDate(uint32_t now, char *output, int size);

// 1 when the local-administrator rule applies: LocalSecurityAccess on, the main port, a
// 127.0.0.1 connection, and neither a forwarded cookie nor a "Veltra-WBEM-" header.
int IsLocalAccess(const UserTokenRequest *request, int forwarded_cookie);

// 1 for 127.0.0.1 and the addresses of this host's own entity.
int IsOwnAddress(const wscore::WBSOServer *server, uint32_t client_ip);

}  // namespace wssvc
