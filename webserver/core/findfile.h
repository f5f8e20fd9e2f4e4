// Find-first/find-next directory search over the POSIX directory calls.
#pragma once

#include <cstdint>

namespace wscore {

inline constexpr uint32_t OS_ATTR_READONLY = 0x1;    // R
inline constexpr uint32_t OS_ATTR_HIDDEN = 0x2;      // H
inline constexpr uint32_t OS_ATTR_SYSTEM = 0x4;      // S
inline constexpr uint32_t OS_ATTR_DIRECTORY = 0x10;  // D, the only bit set on this platform
inline constexpr uint32_t OS_ATTR_ARCHIVE = 0x20;    // A

inline constexpr int OS_PATH_MAX = 260;

// Filled for each entry found; owned by the caller, one per search.
struct OSFindData {
  uint32_t attributes;
  uint32_t change_time;
  uint32_t access_time;
  uint32_t write_time;
  uint32_t size;
  char name[256];
  char pattern[OS_PATH_MAX];
  char directory[OS_PATH_MAX];
};

using OSFindHandle = intptr_t;  // the open directory; -1 = no search

// Splits path at its last '/' into directory (". " without one) and a pattern whose first "*.*"
// matches every name; finds the first entry that fnmatch accepts (a leading '.' must be matched
// by a '.' of the pattern). -1 when the directory cannot be opened or nothing matches (then no
// directory stays open). Entries are examined with lstat: a symbolic link is a plain entry.
OSFindHandle OSFindFirstFile(const char *path, OSFindData *data);
// The next matching entry: 0, or -1 at the end or for a bad handle.
int OSFindNextFile(OSFindHandle handle, OSFindData *data);
int OSFindClose(OSFindHandle handle);

// RAII owner of a search handle for the code of this library.
class FindSearch {
 public:
  FindSearch(const char *path, OSFindData *data) : h_(OSFindFirstFile(path, data)) {}
  ~FindSearch() { OSFindClose(h_); }
  FindSearch(const FindSearch &) = delete;
  FindSearch &operator=(const FindSearch &) = delete;
  bool found() const { return h_ != -1; }
  OSFindHandle handle() const { return h_; }

 private:
  OSFindHandle h_;
};

}  // namespace wscore
