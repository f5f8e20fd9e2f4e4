// Shared-file open: the whole-file lock taken without waiting, retried by yielding until the
// wait runs out, so a process that holds a server file for a moment never fails another.
#include "webserver/services/sharedfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "runtime/fd.h"
#include "webserver/core/debug.h"
#include "webserver/core/files.h"
#include "webserver/core/thread.h"

namespace wssvc {

// Only a missing or already existing file ends the call at once; every other error, not just a
// held lock, is retried until the wait is over.
int VltWbsoOpenSharedFileWithWait(const char *path, int flags, int lock_type, mode_t mode,
                                  int wait_seconds) {
  time_t start = time(nullptr);
  std::string name = path ? path : "";
  for (char &c : name)
    if (c == '\\') c = '/';
  // Zero is no error code, so the first failure is printed, and after it only a change of error,
  // not each pass.
  int last_error = 0;
  for (;;) {
    int fd = wscore::OSOpenLockedFile(name.c_str(), flags, lock_type, mode);
    // A file opened for writing gets the mode even when an older one had a wider mode.
    if (fd >= 0 && (flags & SHARED_OPEN)) (void)fchmod(fd, mode);
    if (fd >= 0) return fd;
    int err = errno;
    if (err == ENOENT) {
      wscore::DebugPrint("VltWbsoOpenSharedFileWithWait: %s file not found", name.c_str());
      return -1;
    }
    if (err == EEXIST) {
      wscore::DebugPrint("VltWbsoOpenSharedFileWithWait: %s file already exists", name.c_str());
      return -1;
    }
    if (err != last_error) {
      wscore::DebugPrint("VltWbsoOpenSharedFileWithWait: %s file blocked, error %08X", name.c_str(),
                         static_cast<unsigned>(err));
      last_error = err;
    }
    // The clock counts whole seconds, so a wait of 3 begun late in a second can end after little
    // more than two.
    if (time(nullptr) >= start + wait_seconds) return -1;
    wscore::OSSleep(0);
  }
}

bool shared_read_all(int fd, std::string *out, size_t limit) {
  out->clear();
  return lseek(fd, 0, SEEK_SET) == 0 && rt::read_all(fd, out, limit);
}

bool shared_replace_file(const std::string &path, const std::string &temporary,
                         const std::string &image, const char *who) {
  rt::Fd fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                 SHARED_FILE_MODE));
  // O_CREAT sets the mode only on a new file, and less the umask, so fchmod sets it outright. The
  // fsync must precede the rename, or a crash could leave path naming a file whose data never
  // reached the disk.
  if (fd.get() < 0 || fchmod(fd.get(), SHARED_FILE_MODE) != 0 ||
      !rt::write_all(fd.get(), image.data(), image.size()) || fsync(fd.get()) != 0) {
    int err = errno;
    wscore::DebugPrint("%s: error %d writing '%s'", who, err, temporary.c_str());
    unlink(temporary.c_str());
    return false;
  }
  fd.reset();
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    int err = errno;
    wscore::DebugPrint("%s: error %d renaming '%s'", who, err, temporary.c_str());
    unlink(temporary.c_str());
    return false;
  }
  // Without a slash rfind gives npos, and npos + 1 wraps to 0: "conf/a.txt" yields "conf/", while
  // "a.txt" yields an empty string and so the current directory.
  std::string directory = path.substr(0, path.rfind('/') + 1);
  rt::Fd dir(open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) (void)fsync(dir.get());
  return true;
}

bool shared_rewrite_file(const std::string &path, const std::string &image, const char *who) {
  std::string lock = path + ".lock";
  rt::Fd held(VltWbsoOpenSharedFileWithWait(lock.c_str(), SHARED_OPEN, wscore::OS_LOCK_WRITE,
                                            SHARED_FILE_MODE, SHARED_WAIT_SECONDS));
  if (held.get() < 0) {
    wscore::DebugPrint("%s: error locking '%s'", who, lock.c_str());
    return false;
  }
  // The lock is held until this call has returned, which is what lets all writers share one fixed
  // temporary name.
  return shared_replace_file(path, path + ".tmp", image, who);
}

}  // namespace wssvc
