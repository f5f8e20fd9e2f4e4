// What a request may do: the URLs that need no login, the rights of its group on an
// extension's property, and the session tests and changes of the login and logout pages.
#pragma once

#include <cstdint>

#include "webserver/services/extension.h"
#include "webserver/services/usertoken.h"

namespace wssvc {

// RequestAccessFlags of a property.
inline constexpr uint32_t ACCESS_READ = 0x1;
inline constexpr uint32_t ACCESS_WRITE = 0x2;
inline constexpr uint32_t ACCESS_VALID = 0x80000000;

// 1 when url begins, case ignored, with a built-in login-exempt prefix or with one of the
// ";"-separated entries of login_urls (may be null; empty entries count for nothing).
int VltWbsoIsLoginUrl(const char *url, const char *login_urls);

// The access word of the request's group on an extension's property: ACCESS_VALID, plus
// ACCESS_READ and ACCESS_WRITE where the group's levels reach the property's (a level of 0 on
// the property never gives that right).
uint32_t VltWbsoGetAccessRights(const UserTokenRequest *request, const WBSOProperty *property);

// 1 when the request has no session or its session's user is "anonymous".
int IsAnonymousUser(UserTokenRequest *request);
// 1 when the session's group is "administrator"; 0 without a session.
int IsAdministratorGroup(UserTokenRequest *request);
// An anonymous session becomes "login in progress..." (name and group); 1 when it did.
int SetLoginInProgress(UserTokenRequest *request);
// Logout: the session's name and group, and the user of its current number, become
// "anonymous".
void ResetSessionUser(UserTokenRequest *request);

}  // namespace wssvc
