// Request processing, as far as the reader and the writer need it.
#include "webserver/core/process_standin.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "webserver/core/connection.h"
#include "webserver/core/extension_standin.h"
#include "webserver/core/http_parse.h"
#include "webserver/core/http_receive.h"
#include "webserver/core/http_response.h"
#include "webserver/core/http_text.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"
#include "webserver/services/entry.h"

namespace wscore {

namespace {

std::string document_root;  // written only before requests are served

constexpr const char *DEFAULT_DOCUMENTS[] = {"default.htm", "index.htm"};

bool takes_status_200(uint32_t m) {
  return m == METHOD_GET || m == METHOD_POST || m == METHOD_OPTIONS || m == METHOD_MGET ||
         m == METHOD_MPOST;
}

// The response file of a URL below the document root; false when the path is too long.
bool map_url(WBSORequest *req, const char *url) {
  std::string path = document_root + url;
  if (!path.empty() && path.back() == '/') {
    std::string found = path + DEFAULT_DOCUMENTS[0];
    for (const char *doc : DEFAULT_DOCUMENTS) {
      struct stat st {};
      if (stat((path + doc).c_str(), &st) == 0) {
        found = path + doc;
        break;
      }
    }
    path = found;
  }
  if (path.size() > RESPONSE_FILE_MAX) return false;
  snprintf(req->Http.ResponseFile, sizeof req->Http.ResponseFile, "%s", path.c_str());
  return true;
}

uint32_t call_extension(WBSORequest *req, wssvc::WBSOIsapiReference *ext) {
  HttpRequestFields &h = req->Http;
  h.ExtensionName = ext->Name;
  GetRequestLanguage(req, 1, h.ExtensionFlags);
  ExtensionCall call{req, HttpMethodName(h.Method), req->Url,
                     LookupServerVariable(req, "QUERY_STRING")};
  return ext->HttpExtensionProc(&call);
}

}  // namespace

void SetDocumentRoot(const char *directory) { document_root = directory ? directory : ""; }

uint32_t ProcessHttpRequest(WBSORequest *req) {
  HttpRequestFields &h = req->Http;
  h.Status = takes_status_200(h.Method) ? 200 : 405;
  if (h.Method == METHOD_NONE) return 0;  // no extension here takes unrecognised methods
  uint32_t result = 0;
  bool served = false;
  const char *url = req->Url ? req->Url : "";
  wssvc::WBSOIsapiReference *ext = wssvc::FindIsapiForUrl(req->Server, url);
  if (h.Method == METHOD_OPTIONS || h.Method == METHOD_MGET || h.Method == METHOD_MPOST) {
    // No extension of this host takes the extension methods.
    SERVER_TRACE(DEBUG_HTTP, "ProcessHttpRequest: 510 - Not Extended\n");
    h.Status = 510;
    h.ResponseLength = 0;
  } else if (ext && ext->HttpExtensionProc && h.Status == 200) {
    result = call_extension(req, ext);
    served = true;
  } else if (h.Status == 200 && document_root.empty()) {
    h.Status = 404;  // no extension and no file for this URL
  } else if (h.Status == 200) {
    if (strstr(url, "..")) {
      h.Status = 403;
    } else if (!map_url(req, url)) {
      h.Status = 413;
      result = RESULT_TOO_LONG;
    } else {
      ProcessHttpFile(req);
    }
  }
  if (!served) SendDefaultResponse(req);
  ReleaseResponseResources(req);
  CloseHTTP(&req->Socket);
  return result;
}

}  // namespace wscore
