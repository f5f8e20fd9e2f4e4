// The access log.
#include "webserver/core/accesslog.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "runtime/fd.h"
#include "webserver/core/connection.h"
#include "webserver/core/files.h"
#include "webserver/core/http_limits.h"
#include "webserver/core/server.h"
#include "webserver/core/user_options.h"

namespace wscore {

namespace {

constexpr int SHARED_OPEN_WAIT_MS = 3000;
constexpr int SHARED_OPEN_STEP_MS = 10;

// Opens a shared server file with a whole-file write lock, retrying while another thread or
// process holds it, for up to SHARED_OPEN_WAIT_MS.
int open_shared(const char *path, int flags) {
  int64_t end = HttpNowMs() + SHARED_OPEN_WAIT_MS;
  for (;;) {
    int fd = OSOpenLockedFile(path, flags, OS_LOCK_WRITE, 0664);
    if (fd >= 0) return fd;
    int e = errno;
    if ((e != EAGAIN && e != EACCES) || HttpNowMs() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(SHARED_OPEN_STEP_MS));
  }
}

const char *text(const char *s) { return s ? s : ""; }

}  // namespace

std::string FormatAccessLogLine(const WBSORequest *req, int code) {
  char head[512];
  const HttpRequestFields &h = req->Http;
  snprintf(head, sizeof head, "%08X[%3d] %3d %s %s:%s %s ", static_cast<unsigned>(req->ClientIp),
           req->AcceptedSocket, code, text(h.ExtensionName), text(h.SessionUser),
           text(h.SessionGroup), text(h.AccessGroup));
  std::string line = head;
  // A request line that is not HTTP (an unrecognised method) may hold control bytes; the log
  // stays one printable line per request.
  for (const char *p = text(h.RequestLine); *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    line += (c < 0x20 || c == 0x7F) ? '.' : static_cast<char>(c);
  }
  line += "\r\n";
  return line;
}

void WriteAccessLog(WBSORequest *req, int code) {
  WBSOServer *server = req->Server;
  if (!server || !(server->Flags & OPT_REQUEST_LOGGING_ON) || !server->StartupConfig) return;
  const char *dir = server->StartupConfig->ConfigBase;
  if (!dir[0]) return;
  char path[600];
  if (snprintf(path, sizeof path, "%s/%s", dir, ACCESS_LOG_NAME) >= static_cast<int>(sizeof path))
    return;
  rt::Fd fd(open_shared(path, OS_O_CREAT | OS_O_APPEND));
  if (fd.get() < 0) return;
  std::string line = FormatAccessLogLine(req, code);
  if (!rt::write_all(fd.get(), line.data(), line.size())) {
    // A line that cannot be written is lost; the request has been answered either way.
  }
}

}  // namespace wscore
