// The fixed error pages that request processing sends instead of calling an extension. Each
// sets the request's status and response text (shown by the default response page, whose
// translation tags translate it) and returns 1, the request's result.
#pragma once

namespace wscore {
struct WBSORequest;
}

namespace wssvc {

// 500: a forwarded POST whose body cannot be completed.
int VltWbsoSendBadPostResponse(wscore::WBSORequest *request);
// 403: the URL climbs to a parent directory.
int VltWbsoSendForbidden(wscore::WBSORequest *request);
// 413: a request element exceeds an internal limit.
int VltWbsoSendTooLong(wscore::WBSORequest *request);

}  // namespace wssvc
