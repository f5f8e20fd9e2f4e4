// Error pages.
#include "webserver/services/errorpages.h"

#include "webserver/core/connection.h"
#include "webserver/core/http_response.h"
#include "webserver/core/server_trace.h"

namespace wssvc {

namespace {

// The named tag pairs let the default response page translate the text between them, so a change
// of wording here must keep each opening name matched by its closing name.
constexpr const char *BAD_POST_TEXT =
    "<p><center><b><!=Post>HTTP POST Error<!/Post></b></center><p><!=PostExplanation> The request "
    "received cannot be successfully completed, due to the version of the agent acting as the "
    "request proxy.  For the operation to be successful a newer version of the agent must be "
    "installed.<!/PostExplanation>";
constexpr const char *FORBIDDEN_TEXT =
    "<p><center><b><!=RequestError>HTTP Request Error<!/RequestError></b></center><p>"
    "<!=ForbiddenExplanation> The request received cannot be successfully completed. Requests are "
    "not allowed to access parent directories. Remove any parent directory references (denoted by "
    "'..') and try the request again.<!/ForbiddenExplanation>";
constexpr const char *TOO_LONG_TEXT =
    "<p><center><b><!=RequestError>HTTP Request Error<!/RequestError></b></center><p>"
    "<!=TooLongExplanation> The request received cannot be successfully completed. One of the "
    "component elements of the request is too long and has exceeded an internal limit."
    "<!/TooLongExplanation>";

// The writer sends the default page for every status but 200 and 304, with the text inside.
int send_error(wscore::WBSORequest *request, int status, const char *text) {
  // A null request gives the same result 1 as a sent page, so the three callers need no check of
  // their own before handing it over.
  if (!request) return 1;
  // The status is what selects the default page: 500, 403 and 413 are all neither 200 nor 304. The
  // outcome of building the form is dropped, because the request ends with 1 either way.
  request->Http.Status = status;
  (void)wscore::GetDefaultResponseForm(request, text);
  return 1;
}

}  // namespace

int VltWbsoSendBadPostResponse(wscore::WBSORequest *request) {
  // The trace runs before send_error has tested the request, so it needs its own null check and
  // prints -1 in place of the socket.
  SERVER_TRACE(wscore::DEBUG_BASIC | wscore::DEBUG_ISAPI,
               "VltWbsoSendBadPostResponse[%d]: post error\n", request ? request->Socket : -1);
  return send_error(request, 500, BAD_POST_TEXT);
}

int VltWbsoSendForbidden(wscore::WBSORequest *request) {
  SERVER_TRACE(wscore::DEBUG_BASIC | wscore::DEBUG_ISAPI,
               "VltWbsoSendForbidden[%d]: forbidden error\n", request ? request->Socket : -1);
  return send_error(request, 403, FORBIDDEN_TEXT);
}

int VltWbsoSendTooLong(wscore::WBSORequest *request) {
  SERVER_TRACE(wscore::DEBUG_BASIC | wscore::DEBUG_ISAPI,
               "VltWbsoSendTooLong[%d]: too long error\n", request ? request->Socket : -1);
  return send_error(request, 413, TOO_LONG_TEXT);
}

}  // namespace wssvc
