// The services entry points that the server core calls. This is the one services header that
// webserver/core includes: a service the core needs adds its declaration (or the include of its
// own small header of entry points) here, so the seam between the two folders stays one file.
#pragma once

#include <cstddef>

#include "webserver/services/acl.h"
#include "webserver/services/agentconfig.h"
// The HTTP client of the verification and registration exchanges with the main server.
#include "webserver/services/client.h"
#include "webserver/services/extension_files.h"
// Forwarding of requests for extensions of other server processes (the dispatch handler).
#include "webserver/services/forward.h"
#include "webserver/services/ini_files.h"
#include "webserver/services/procfile.h"
#include "webserver/services/registry.h"
// Request authentication (VltWbsoUpdateUserToken, before dispatch) and the session table that
// every configuration run empties (VltWbsoClearSessions).
#include "webserver/services/usertoken.h"
// Rights of a property (server-support code 2005), the login rule and the fixed error pages.
#include "webserver/services/access.h"
#include "webserver/services/cookie.h"
#include "webserver/services/errorpages.h"
// Method data (2007), uploads (2014).
#include "webserver/services/formdata.h"
#include "webserver/services/upload.h"

namespace wscore {
struct WBSOServer;
struct WBSORequest;
}  // namespace wscore

namespace wssvc {

// Wakes the background file search so that it sees the server shutting down.
void VltWbsoSignalSearchThread(wscore::WBSOServer *server);

// The request's user cache directory for its current extension, created, with a trailing '/'.
// 0, or 1 when it cannot be made.
int CreateRequestCacheDirectory(wscore::WBSORequest *request, char *buffer, size_t size);

// Server-support codes that render: send a file, send a form, render a file.
inline constexpr int FORM_SEND_FILE = 2000;
inline constexpr int FORM_SEND_FORM = 2001;
inline constexpr int FORM_RENDER = 2013;

// Registers the built-in extension "/" of the server's own pages (in the ExtensionBase) and
// control URLs, with its description and its properties Shutdown, Upload, Debug and Purge.
void VltWbsoRegisterProxyExtension(wscore::WBSOServer *server);

// Renders the template at path for the request (code 2000, 2001 or 2013; search: look the path
// up among the template roots) with the request's user tag table; the page becomes the
// request's response file. 0, or 1 after an error.
int RenderRequestForm(wscore::WBSORequest *request, int code, int search, const char *path);

// Closes every file handle the request still has open. Caller holds section 7.
void CloseRequestFileHandles(wscore::WBSORequest *request);

// The value of the last argument tag of the render context (server-support code 2008), or null.
const char *GetFormTagArgument(const void *context);

}  // namespace wssvc
