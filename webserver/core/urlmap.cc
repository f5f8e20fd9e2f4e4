// Mapping a request's URL to a file below its extension's directory, default documents
// included.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "webserver/core/connection.h"
#include "webserver/core/dispatch.h"
#include "webserver/core/http_parse.h"
#include "webserver/core/pool_string.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"
#include "webserver/services/entry.h"

namespace wscore {

namespace {

constexpr const char TAG[] = "urlmap.cc";
constexpr size_t PATH_LIMIT = 259;
// The base directory and the rest of the URL may take 249 characters together. With a base of 20,
// a rest of 229 adds up to 259 and passes, while a rest of 230 gives 260 and is too long.
constexpr size_t PATH_MARGIN = 10;

struct DefaultDocument {
  const char *file;  // looked for
  const char *name;  // used in the translated path
};
// Rows are tried in this order and the first regular file wins. If only index.frm exists for the
// rest /docs/, PATH_TRANSLATED ends in /docs/index.htm while MappedUrl becomes /docs/index.frm.
constexpr DefaultDocument DEFAULT_DOCUMENTS[] = {
    {"default.htm", "default.htm"},
    {"default.frm", "default.htm"},
    {"index.htm", "index.htm"},
    {"index.frm", "index.htm"},
};

bool exists(const std::string &path) {
  struct stat st {};
  // Only regular files count, so a directory named index.htm is passed over.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

int VltWbsoMapUrlToPath(WBSORequest *req, wssvc::WBSOIsapiReference *ext, const char *url,
                        char *out) {
  if (!req || !ext) return 0;
  // A null url means the request's own URL. Only then are PATH_TRANSLATED and MappedUrl stored, so
  // a caller can translate another URL without disturbing them.
  const bool own = url == nullptr;
  const std::string base = ext->UrlBase;
  std::string translated, mapped;
  if (own && req->Http.Method == METHOD_OPTIONS) {
    translated = base + (req->Url && strchr(req->Url, '*') ? "/*" : "/");
    SERVER_TRACE(DEBUG_ISAPI | DEBUG_HTTP,
                 "VltWbsoMapUrlToPath[%d]:OPTIONS: localfilename - '%s'\n", req->Socket,
                 translated.c_str());
  } else {
    const char *whole = own ? (req->Url ? req->Url : "") : url;
    size_t name_length = strlen(ext->Name);
    const char *rest_text = whole;
    // The name is cut off by its length, without being compared, so the URL must already belong to
    // ext: with the name /proxy, /proxy/version leaves /version. A one-character name such as / is
    // not cut, which keeps the slash needed after base.
    if (name_length >= 2) rest_text = strlen(whole) >= name_length ? whole + name_length : "";
    rest_text += wssvc::ParseProxyUrl(rest_text, nullptr, nullptr);
    std::string rest = rest_text;
    bool too_long = false;
    if (rest.empty() || rest.back() == '/') {
      const char *sep = rest.empty() || rest.back() != '/' ? "/" : "";
      const DefaultDocument *chosen = nullptr;
      for (const DefaultDocument &row : DEFAULT_DOCUMENTS) {
        std::string candidate = base + rest + sep + row.file;
        bool found = exists(candidate);
        SERVER_TRACE(DEBUG_ISAPI | DEBUG_HTTP, "VltWbsoMapUrlToPath[%d]: '%s' %s\n", req->Socket,
                     candidate.c_str(), found ? "found" : "not found");
        if (found) {
          chosen = &row;
          break;
        }
      }
      const char *path_name = chosen ? chosen->name : "default.htm";
      const char *file = chosen ? chosen->file : "default.htm";
      too_long =
          base.size() + rest.size() + strlen(sep) + strlen(path_name) + PATH_MARGIN > PATH_LIMIT;
      translated = base + rest + sep + path_name;
      mapped = rest + sep + file;
    } else {
      too_long = rest.size() + base.size() + PATH_MARGIN > PATH_LIMIT;
      translated = base + rest;
      mapped = rest;
    }
    // A path that is too long does not fail the call: the method still returns 1, and the caller
    // learns of it from Result.
    if (too_long) {
      translated = base + "/toolong.htm";
      req->Result = RESULT_TOO_LONG;
    }
  }
  SERVER_TRACE(DEBUG_ISAPI | DEBUG_HTTP, "VltWbsoMapUrlToPath[%d]: '%s'\n", req->Socket,
               translated.c_str());
  if (own) {
    VltWbsoPutServerVariable(req, "PATH_TRANSLATED", "", translated.c_str(), 1);
    req->Http.MappedUrl =
        DuplicatePoolString(&req->Server->PoolRoot, &req->PoolGroup, mapped.c_str(), TAG, __LINE__);
  }
  // The buffer must hold RESPONSE_FILE_MAX + 1 bytes; a longer path is cut to fit.
  if (out) snprintf(out, RESPONSE_FILE_MAX + 1, "%s", translated.c_str());
  return 1;
}

}  // namespace wscore
