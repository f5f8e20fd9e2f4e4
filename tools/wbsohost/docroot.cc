#include "tools/wbsohost/docroot.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "webserver/core/connection.h"
#include "webserver/core/http_response.h"
#include "webserver/core/isapi.h"
#include "webserver/core/ospath.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/services/registry.h"

namespace wbsohost {

namespace {

std::string document_root;  // written only before requests are served

constexpr const char *DEFAULT_DOCUMENTS[] = {"default.htm", "index.htm"};

// The response file of a URL below the document root: 0, 404 when the URL is not a path below
// the root, 413 when the path is too long.
int map_url(wscore::WBSORequest *req, const char *url) {
  if (url[0] != '/') return 404;
  char joined[wscore::RESPONSE_FILE_MAX + 1];
  if (!wscore::OSJoinUnderRoot(document_root.c_str(), url, joined, sizeof joined)) return 413;
  std::string path = joined;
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
  if (path.size() > wscore::RESPONSE_FILE_MAX) return 413;
  if (!wscore::OSPathInsideRoot(document_root.c_str(), path.c_str())) return 404;
  snprintf(req->Http.ResponseFile, sizeof req->Http.ResponseFile, "%s", path.c_str());
  return 0;
}

}  // namespace

void set_document_root(const char *directory) { document_root = directory ? directory : ""; }

uint32_t serve_file(wscore::IsapiECB *ecb) {
  wscore::WBSORequest *req = ecb->ConnID;
  wscore::HttpRequestFields &h = req->Http;
  const char *url = ecb->lpszPathInfo;
  uint32_t result = 0;
  h.ExtensionName = nullptr;  // a file is the server's own answer: its log line names no extension
  if (document_root.empty()) {
    h.Status = 404;
  } else if (strstr(url, "..")) {
    h.Status = 403;
  } else if (int refused = map_url(req, url)) {
    h.Status = refused;
    if (refused == 413) result = wscore::RESULT_TOO_LONG;
  } else {
    wscore::ProcessHttpFile(req);
  }
  wscore::SendDefaultResponse(req);
  return result;
}

bool register_files(wscore::WBSOServer *server) {
  wssvc::WBSOIsapiExtension files{};
  files.Size = sizeof files;
  snprintf(files.Name, sizeof files.Name, "/");
  files.HttpExtensionProc = serve_file;
  if (wssvc::WBSORegisterIsapiExtension(server, &files) != 0) return false;
  // The server's own "/" extension is registered already; the document root takes its place.
  wscore::SectionLock lock(wscore::CS_SERVER, "host", __LINE__);
  for (wssvc::WBSOIsapiReference *e = server->Extensions; e; e = e->Next)
    if (strcmp(e->Name, "/") == 0) e->HttpExtensionProc = serve_file;
  return true;
}

}  // namespace wbsohost
