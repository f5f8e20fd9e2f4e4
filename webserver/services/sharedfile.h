// The open with waiting that every server file of the web services goes through, and the
// small descriptor helpers its callers share.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace wssvc {

// Open flags of the callers (the values of wscore::OS_O_*): 2 reads and writes a file, which
// is created when missing; 578 also truncates it.
inline constexpr int SHARED_OPEN = 2;
inline constexpr int SHARED_TRUNCATE = 0x200;
inline constexpr int SHARED_WAIT_SECONDS = 3;
// Server files hold hashes, cookies and settings: only the server's user may read them.
inline constexpr mode_t SHARED_FILE_MODE = 0600;

// Opens path (backslashes read as "/") for reading and writing with a whole-file lock of
// lock_type, retrying while another process holds the lock, for up to wait_seconds (0 makes
// one attempt). With SHARED_OPEN in flags the file gets mode, even when it existed. The
// descriptor, or -1 at once when the file is missing or exists (exclusive creation), or after
// the wait.
[[nodiscard]] int VltWbsoOpenSharedFileWithWait(const char *path, int flags, int lock_type,
                                                mode_t mode, int wait_seconds);

// Reads the whole file from the start into out; false on a read error or a file larger than
// limit bytes.
[[nodiscard]] bool shared_read_all(int fd, std::string *out, size_t limit);

// Writes image to path through temporary (mode SHARED_FILE_MODE): write, fsync, rename, then
// sync the directory so the rename itself survives a crash. False, with the temporary file
// removed and who's error line written, when any step fails.
[[nodiscard]] bool shared_replace_file(const std::string &path, const std::string &temporary,
                                       const std::string &image, const char *who);

// Replaces path with image as shared_replace_file does, through path + ".tmp", while holding
// the write lock of path + ".lock": that file is never renamed, so the writers of every process
// meet on it, where a lock on the renamed file itself would guard nothing. A full disk or any
// other failure leaves the old file whole; false then.
[[nodiscard]] bool shared_rewrite_file(const std::string &path, const std::string &image,
                                       const char *who);

}  // namespace wssvc
