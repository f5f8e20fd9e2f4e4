/*
 * Opens or creates the lock file below the spool directory and tries a non-blocking flock on it.
 * On success the descriptor is deliberately left open, so the lock lasts as long as the process;
 * on failure it is closed and the reason logged.
 */
#include "runtime/runlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "runtime/errtext.h"
#include "runtime/fd.h"
#include "runtime/log.h"
#include "runtime/paths.h"
#include "runtime/regtree.h"

namespace rt {

RunLock take_run_lock(const char *name, const char *program, const char *holder) {
  std::string path = suite_path(SPOOL_DIR) + "/" + name;
  make_dirs(path.c_str(), 0);  // errors show at the open
  Fd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) {
    // errno is saved at once because building and writing the log line can change it.
    int err = errno;
    agentlog_printf("%s: open %s failed: %s\n", program, path.c_str(), error_text(err).c_str());
    return RunLock::FAILED;
  }
  // flock belongs to the open file description, so a forked child shares the lock.
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    fd.reset();
    if (err == EWOULDBLOCK) {
      agentlog_printf("%s: another %s holds %s\n", program, holder, path.c_str());
      return RunLock::BUSY;
    }
    agentlog_printf("%s: flock %s failed: %s\n", program, path.c_str(), error_text(err).c_str());
    return RunLock::FAILED;
  }
  // Kept open on purpose: the lock must outlive every other resource of the process.
  (void)fd.release();
  return RunLock::TAKEN;
}

}  // namespace rt
