// The working-set forms: the items of the login, options and device pages that change whether
// logins are required, where the login page sends the browser next, the device id and the
// server's settings.
#pragma once

#include <string>

#include "webserver/services/formdata.h"

namespace wscore {
struct WBSORequest;
}

namespace wssvc {

inline constexpr int WORKING_SET_LOGIN = 1015;

// Applies the form's items in order for request. Every change of the server's settings needs a
// request of the administrator group; anyone may ask for a login ("LoginRequired=yes" or
// "Login=yes"), which makes an anonymous session "login in progress..." and gives 1015; the
// device id is set once, by an administrator or a registration from this host; a redirect is
// taken only as a path on this server. redirect (may be null) receives the login page for the
// LoginRequired items. 1, or 1015 when the form asks for a login.
int SetObjectWorkingSet(wscore::WBSORequest *request, const FormData &form, std::string *redirect);

// The UrlBase of the request's current extension, "" when it has none.
std::string RequestUrlBase(const wscore::WBSORequest *request);

// 1 when url is a path on this server: one leading '/', no "//", no '\\', no control character.
int IsLocalRedirect(const char *url);

}  // namespace wssvc
