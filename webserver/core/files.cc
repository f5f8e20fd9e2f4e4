/*
 * Wraps POSIX file calls for the rest of the library and holds the path by which the process stops
 * on a fatal error. The locked open hands a plain descriptor to its caller, who must close it and
 * can pass it to the size, position and truncate calls. The fatal stop formats its message once,
 * sends the same text to each output, and only then ends the process.
 */
#include "webserver/core/files.h"

#include <fcntl.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/fd.h"
#include "runtime/log.h"
#include "webserver/core/debug.h"
#include "webserver/core/ospath.h"

namespace wscore {

int OSOpenLockedFile(const char *path, int flags, int lock_type, mode_t mode) {
  // A read lock needs a descriptor open for reading and a write lock one open for writing, so
  // O_RDWR serves both.
  int oflags = O_RDWR | O_CREAT | O_CLOEXEC;
  if (flags & OS_O_TRUNC) oflags |= O_TRUNC;
  if (flags & OS_O_EXCL) oflags |= O_EXCL | O_NOFOLLOW;
  if (flags & OS_O_APPEND) oflags |= O_APPEND;
  rt::Fd fd(open(path, oflags, mode));
  if (fd.get() < 0) return -1;
  // Closing may change errno, so the error of the failed step is saved across it for the caller.
  auto fail = [&fd] {
    int err = errno;
    fd.reset();
    errno = err;
    return -1;
  };
  // The process mask narrows the mode given to open, but not the one given to fchmod. A file that
  // already existed gets 0664 too.
  if ((flags & OS_O_CREAT) && fchmod(fd.get(), 0664) != 0) return fail();
  if (lock_type == OS_LOCK_READ || lock_type == OS_LOCK_WRITE) {
    // The zeroed start and length cover the file to its end, however far it grows. Such locks
    // belong to the process: closing any other descriptor of the same file in this process drops
    // them.
    struct flock lk {};
    lk.l_type = lock_type == OS_LOCK_READ ? F_RDLCK : F_WRLCK;
    lk.l_whence = SEEK_SET;
    if (fcntl(fd.get(), F_SETLK, &lk) != 0) return fail();
  }
  return fd.release();
}

int OSStat(const char *path, struct stat *status) { return stat(path, status) == 0 ? 0 : -1; }

long OSGetFileSize(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

long OSTell(int fd) { return static_cast<long>(lseek(fd, 0, SEEK_CUR)); }

int OSTruncateFile(int fd, long length) { return ftruncate(fd, static_cast<off_t>(length)); }

int OSSetFileTime(const char *path, const time_t times[2]) {
  if (times == nullptr) return utime(path, nullptr);
  struct utimbuf ut {
    times[0], times[1]
  };
  return utime(path, &ut);
}

struct tm *OSLocalTime(time_t t, struct tm *out) {
  return localtime_r(&t, out);
}

int OSCreateDirectory(const char *path, mode_t mode) {
  int r = mkdir(path, mode);
  // Only a directory made just now is changed; an existing one keeps its mode, and the caller gets
  // -1 with errno EEXIST.
  if (r == 0) chmod(path, mode);
  return r;
}

void OSAppendConsoleBug(const char *text) {
  char base[300];
  OSGetWbemDirectory(base, sizeof base);
  std::string path = std::string(base) + "/console.bug";
  rt::Fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return;
  if (!rt::write_all(fd.get(), text, strlen(text))) {
    // The console copy is a convenience; the debug output itself went out.
  }
}

// _exit, not exit: other threads still run and may hold the allocator, so no static
// destructor may run under them.
void OSFatalExit() {
  // _exit does not flush stdio buffers, so pending output would be lost without this.
  std::fflush(nullptr);
  _exit(1);
}

void VltWbsoPoolCallocExit(const char *tag, int line, const char *format, ...) {
  char head[128];
  std::snprintf(head, sizeof head, "VltWbsoPoolCallocExit %s#%d\n", tag, line);
  char message[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(message, sizeof message, format, ap);
  va_end(ap);
  std::string text = std::string(head) + message;
  // Passed as an argument, not as the format, so a percent sign in the finished message is printed
  // as it is.
  DebugPrint("%s", text.c_str());
  OSAppendConsoleBug(text.c_str());
  rt::agentlog_printf("%s", text.c_str());
  DebugLabel(tag, line, "...stopping\n");
  OSFatalExit();
}

}  // namespace wscore
