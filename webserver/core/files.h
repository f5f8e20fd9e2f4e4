// Files of the web server library: the locked open of its shared files, small file calls, the
// console trace file and the library's fatal stop.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>

namespace wscore {

// Open flags that the callers pass (the Linux values).
inline constexpr int OS_O_CREAT = 0x40;  // also: set mode 0664 on the opened file
inline constexpr int OS_O_EXCL = 0x80;   // fail with EEXIST when the file exists
inline constexpr int OS_O_TRUNC = 0x200;
inline constexpr int OS_O_APPEND = 0x400;

enum OSLockType : int { OS_LOCK_READ = 0, OS_LOCK_WRITE = 1, OS_LOCK_NONE = 2 };

// Opens path for reading and writing, creating it (with mode) when missing, and takes a lock of
// lock_type on the whole file without waiting. Of flags only OS_O_TRUNC, OS_O_EXCL (which also
// refuses a symbolic link), OS_O_APPEND and OS_O_CREAT count. The descriptor, or -1 with errno
// (a refused lock closes the file again).
[[nodiscard]] int OSOpenLockedFile(const char *path, int flags, int lock_type, mode_t mode);

// 0 when path exists (status in *status).
int OSStat(const char *path, struct stat *status);
long OSGetFileSize(int fd);
long OSTell(int fd);
int OSTruncateFile(int fd, long length);
// times[0] access, times[1] modification; null sets both to now.
int OSSetFileTime(const char *path, const time_t times[2]);
// Broken-down local time of t in *out; out, or null.
struct tm *OSLocalTime(time_t t, struct tm *out);

// mkdir(path, mode), then the mode once more so that the process mask does not narrow it.
// Directories that hold user data (caches, debug files) pass 0700.
int OSCreateDirectory(const char *path, mode_t mode = 0775);

// Appends text to <default base>/console.bug; dropped silently when the file cannot be opened.
void OSAppendConsoleBug(const char *text);

[[noreturn]] void OSFatalExit();

// The allocator's stop: "VltWbsoPoolCallocExit %s#%d\n" and the message go to the debug output,
// console.bug and standard error, the "...stopping\n" label is passed, then the process ends
// with status 1.
[[noreturn]] void VltWbsoPoolCallocExit(const char *tag, int line, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace wscore
