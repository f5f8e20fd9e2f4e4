// Request processing, as far as the reader and the writer need it.
#include "webserver/core/process_standin.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "webserver/core/connection.h"
#include "webserver/core/isapi_server.h"
#include "webserver/core/http_parse.h"
#include "webserver/core/http_receive.h"
#include "webserver/core/http_response.h"
#include "webserver/core/http_text.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"
#include "webserver/services/entry.h"

namespace wscore {

namespace {

// A method outside this list is preset to 405 and never reaches an extension.
bool takes_status_200(uint32_t m) {
  return m == METHOD_GET || m == METHOD_POST || m == METHOD_OPTIONS || m == METHOD_MGET ||
         m == METHOD_MPOST;
}

uint32_t call_extension(WBSORequest *req, wssvc::WBSOIsapiReference *ext) {
  HttpRequestFields &h = req->Http;
  h.ExtensionName = ext->Name;
  GetRequestLanguage(req, 1, h.ExtensionFlags);
  // The control block is built from req alone, so the extension's name and the language are set on
  // the request first.
  return ext->HttpExtensionProc(BuildIsapiECB(req));
}

}  // namespace

uint32_t ProcessHttpRequest(WBSORequest *req) {
  HttpRequestFields &h = req->Http;
  h.Status = takes_status_200(h.Method) ? 200 : 405;
  // Leaves before the default response, the release and the close: the caller gets the request
  // back with status 405 and its socket untouched.
  if (h.Method == METHOD_NONE) return 0;  // no extension here takes unrecognised methods
  uint32_t result = 0;
  bool served = false;
  const char *url = req->Url ? req->Url : "";
  wssvc::WBSOIsapiReference *ext =
      req->Server->Extensions ? wssvc::FindIsapiForUrl(req->Server, url) : nullptr;
  // Has to be tested before the extension branch: these methods were preset to 200 and would
  // otherwise be passed to a matching extension.
  if (h.Method == METHOD_OPTIONS || h.Method == METHOD_MGET || h.Method == METHOD_MPOST) {
    // No extension of this host takes the extension methods.
    SERVER_TRACE(DEBUG_HTTP, "ProcessHttpRequest: 510 - Not Extended\n");
    h.Status = 510;
    h.ResponseLength = 0;
  } else if (ext && ext->HttpExtensionProc && h.Status == 200) {
    result = call_extension(req, ext);
    served = true;
  } else if (h.Status == 200) {
    h.Status = 404;  // no extension for this URL
  }
  // Depends on served, not on Status, so no default response follows an extension's own, whatever
  // status it left. Requests that ended in 404, 405 or 510 are answered here.
  if (!served) SendDefaultResponse(req);
  ReleaseResponseResources(req);
  CloseHTTP(&req->Socket);
  return result;
}

}  // namespace wscore
