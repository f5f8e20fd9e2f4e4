// The user's cache directory and the render of a form, as the response writer needs them.
#include "webserver/core/form_standin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "webserver/core/connection.h"
#include "webserver/core/files.h"
#include "webserver/core/http_response.h"
#include "webserver/core/server.h"

namespace wscore {

std::string CreateUserCacheDirectory(WBSORequest *req) {
  WBSOServer *server = req->Server;
  if (!server || !server->CacheDirectory) return "";
  // This result is ignored because the directory usually exists already; if it is really missing,
  // creating the one below it fails and the empty string is returned.
  std::string dir = server->CacheDirectory;
  (void)OSCreateDirectory(dir.c_str(), 0700);
  dir += "/USER0000";
  if (OSCreateDirectory(dir.c_str(), 0700) != 0 && errno != EEXIST) return "";
  // Ends with a slash so that a file name can be appended directly.
  return dir + "/";
}

int VltWbsoProcessHtmlForm(WBSORequest *req, int code, int search, const char *form_path,
                           void *user_tags) {
  (void)code;
  (void)search;
  (void)user_tags;
  std::string page = form_path;
  size_t dot = page.rfind(".frm");
  // Accepts ".frm" only as the very end: "a.frm" becomes "a.htm", while "a.frm.bak" is answered
  // with 1 before any file is opened.
  if (dot == std::string::npos || dot + 4 != page.size()) return 1;
  page.replace(dot, 4, ".htm");
  int in = open(form_path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return 1;
  int out = open(page.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) {
    close(in);
    return 1;
  }
  // Done before the copying starts, so a page left half written by a failed read or write is
  // recorded with the request as well.
  AddRequestTempFile(req, page.c_str());
  char buf[8192];
  int rc = 0;
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) rc = 1;
    if (n <= 0) break;
    // A short write counts as a failure too; the rest is not retried.
    if (write(out, buf, static_cast<size_t>(n)) != n) {
      rc = 1;
      break;
    }
  }
  close(in);
  // Some write errors are reported only by close, so its result counts towards the outcome.
  if (close(out) != 0) rc = 1;
  return rc;
}

}  // namespace wscore
