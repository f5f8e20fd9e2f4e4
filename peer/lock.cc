#include "peer/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "peer/state.h"
#include "runtime/errtext.h"
#include "runtime/fd.h"
#include "runtime/log.h"
#include "runtime/paths.h"
#include "runtime/regtree.h"

namespace peer {

static std::string peer_lock_path() { return rt::suite_path(rt::SPOOL_DIR) + "/sbxfdtnpeerd.lock"; }

LockResult peer_lock_take() {
  std::string path = peer_lock_path();
  rt::make_dirs(path.c_str(), 0);  // errors show at the open
  // The descriptor is kept open on purpose: the lock must outlive every other resource of the
  // process and the kernel drops it at exit. CLOEXEC keeps it from started agents.
  rt::Fd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) {
    int err = errno;
    rt::agentlog_printf("%s: open %s failed: %s\n", PROGRAM_NAME, path.c_str(),
                        rt::error_text(err).c_str());
    return LockResult::FAILED;
  }
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    fd.reset();
    if (err == EWOULDBLOCK) {
      rt::agentlog_printf("%s: another peer manager holds %s\n", PROGRAM_NAME, path.c_str());
      return LockResult::BUSY;
    }
    rt::agentlog_printf("%s: flock %s failed: %s\n", PROGRAM_NAME, path.c_str(),
                        rt::error_text(err).c_str());
    return LockResult::FAILED;
  }
  (void)fd.release();  // held to the end of the process, as said above
  return LockResult::TAKEN;
}

}  // namespace peer
