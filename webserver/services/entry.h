// The services entry points that the server core calls. This is the one services header that
// webserver/core includes: a service the core needs adds its declaration (or the include of its
// own small header of entry points) here, so the seam between the two folders stays one file.
#pragma once

#include "webserver/services/acl.h"
#include "webserver/services/agentconfig.h"
#include "webserver/services/extension_files.h"
#include "webserver/services/ini_files.h"
#include "webserver/services/procfile.h"
#include "webserver/services/registry.h"
// Request authentication (VltWbsoUpdateUserToken, before dispatch) and the session table that
// every configuration run empties (VltWbsoClearSessions).
#include "webserver/services/usertoken.h"

namespace wscore {
struct WBSOServer;
}

namespace wssvc {

// Wakes the background file search so that it sees the server shutting down.
void VltWbsoSignalSearchThread(wscore::WBSOServer *server);

}  // namespace wssvc
