/*
 * Appends note lines to one log file whose path and first-write flag sit in a single shared state
 * under a mutex. Until a path is set, writes are dropped. Each write opens the file again and
 * holds the mutex throughout, so lines from different threads cannot mix.
 */
#include "webagent/StartupLog.h"

#include <fcntl.h>

#include <mutex>

#include "runtime/fd.h"
#include "runtime/log.h"
#include "webagent/MessageTable.h"

namespace wa {

namespace {
struct StartupLog {
  std::mutex lock;
  std::string path;
  bool written = false;  // the first write of the process truncates
};
StartupLog &startup_log() {
  static StartupLog *log = new StartupLog;  // never destroyed: safe while the process exits
  return *log;
}
}  // namespace

void SetStartupLogPath(const std::string &root) {
  StartupLog &log = startup_log();
  std::lock_guard<std::mutex> hold(log.lock);
  log.path = root + "/" + LoadString2(IDS_ISAPI_SUBDIR) + "/" + LoadString2(IDS_WEBAG_SYS_DIR) +
             "/" + LoadString2(IDS_STARTUP_LOG);
  // Even setting the same path again makes the next write truncate.
  log.written = false;
}

std::string GetStartupLogPath() {
  StartupLog &log = startup_log();
  std::lock_guard<std::mutex> hold(log.lock);
  return log.path;
}

void writeLogFile(const std::string &text) {
  StartupLog &log = startup_log();
  std::lock_guard<std::mutex> hold(log.lock);
  if (log.path.empty()) return;
  // After a path is set, the first call uses O_TRUNC and later ones O_APPEND.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (log.written ? O_APPEND : O_TRUNC);
  log.written = true;
  rt::Fd fd(open(log.path.c_str(), flags, 0664));
  std::string line = text + "\n";
  if (fd.get() < 0 || !rt::write_all(fd.get(), line.data(), line.size())) {
    rt::agentlog_printf("In writeLogFile: Open %s failed!\n", log.path.c_str());
  }
}

}  // namespace wa
