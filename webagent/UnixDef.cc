/*
 * Supplies number, text and directory-search helpers on top of the C library and POSIX calls. A
 * search starts in FindFirstFile, which splits the path, opens the directory and returns a handle
 * already standing on the first match; FindNextFile continues from there until FindClose or the
 * destructor closes it. The last directory and pattern are shared by all threads behind a mutex,
 * while each handle works on its own copy.
 */
#include "webagent/UnixDef.h"

#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "runtime/log.h"

namespace wa {

static constexpr char DIGITS[] = "0123456789ABCDEF";

// The digits of magnitude behind an optional sign; false for a base outside 2 to 16.
static bool number_text(uint32_t magnitude, bool negative, NumberText &buffer, int base) {
  buffer[0] = '\0';
  if (base < 2 || base > 16) {
    rt::agentlog_printf("UnixDef::ultoa: Only base 1 to 16 is supported, input base = %d\n", base);
    return false;
  }
  // Base 2 is the longest case and needs 32 digits. They come out lowest first and are copied back
  // in reverse: -8 in base 2 yields 0, 0, 0, 1 and becomes -1000. The loop runs at least once, so
  // 0 gives one digit.
  char digits[32];
  size_t n = 0;
  do {
    digits[n++] = DIGITS[magnitude % static_cast<uint32_t>(base)];
    magnitude /= static_cast<uint32_t>(base);
  } while (magnitude != 0);
  size_t out = 0;
  if (negative) buffer[out++] = '-';
  while (n > 0) buffer[out++] = digits[--n];
  buffer[out] = '\0';
  return true;
}

char *ultoa(uint32_t value, NumberText &buffer, int base) {
  number_text(value, false, buffer, base);
  return buffer;
}

char *ltoa(int32_t value, NumberText &buffer, int base) {
  // The magnitude of the most negative value does not fit its own type; take it unsigned.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  number_text(magnitude, value < 0, buffer, base);
  return buffer;
}

// strtol itself stops at the limits of long, so the clamp also holds for longer numbers:
// 99999999999 gives INT_MAX.
int TextToInt(const std::string &text) {
  long v = std::strtol(text.c_str(), nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

int stricmp(const char *a, const char *b) { return strcasecmp(a, b); }
int strnicmp(const char *a, const char *b, size_t n) { return strncasecmp(a, b, n); }

char *strlwr(char *text) {
  // tolower is undefined for negative values other than EOF, and bytes from 0x80 up are negative
  // where char is signed; hence the cast.
  for (char *p = text; *p != '\0'; ++p)
    *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return text;
}

bool GetSystemDirectory(char *buffer, size_t size) {
  if (size > 0) std::snprintf(buffer, size, "%s", "/");
  return true;
}

bool MatchFindPattern(const char *name, const char *pattern) {
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  // fnmatch takes the pattern first, the reverse of this function's own order.
  return fnmatch(pattern, name, 0) == 0;
}

// The directory and pattern of the last search that named them, for a path without "/".
namespace {
// Both texts start empty, so a path without a slash finds nothing until some search has named a
// directory: opendir fails on an empty name.
struct LastSearch {
  std::mutex lock;
  std::string directory;
  std::string pattern;
};
LastSearch &last_search() {
  static LastSearch *last = new LastSearch;  // never destroyed: safe while the process exits
  return *last;
}
}  // namespace

FindHandle::~FindHandle() {
  if (dir_ != nullptr) closedir(dir_);
}

FindHandle::FindHandle(FindHandle &&other) noexcept
    : dir_(other.dir_),
      directory_(std::move(other.directory_)),
      pattern_(std::move(other.pattern_)) {
  // Exactly one handle may own the open directory; otherwise both destructors would close it.
  other.dir_ = nullptr;
}

FindHandle &FindHandle::operator=(FindHandle &&other) noexcept {
  // Without this test a self-assignment would close the directory the handle still needs.
  if (this != &other) {
    if (dir_ != nullptr) closedir(dir_);
    dir_ = other.dir_;
    other.dir_ = nullptr;
    directory_ = std::move(other.directory_);
    pattern_ = std::move(other.pattern_);
  }
  return *this;
}

// Reads entries up to the next match and fills data from its status; false at the end.
bool FindHandle::next_match(FindData &data) {
  data.name[0] = '\0';
  while (dirent *e = readdir(dir_)) {
    if (!MatchFindPattern(e->d_name, pattern_.c_str())) continue;
    std::snprintf(data.name, sizeof data.name, "%s", e->d_name);
    struct stat st {};
    std::string full = directory_ + "/" + e->d_name;
    // An entry that stat cannot reach, such as a dangling link, still counts as a match, with
    // zeros for its mode, times and size.
    if (stat(full.c_str(), &st) != 0) st = {};
    data.mode = static_cast<uint32_t>(st.st_mode);
    data.change_time = static_cast<uint32_t>(st.st_ctime);
    data.access_time = static_cast<uint32_t>(st.st_atime);
    data.write_time = static_cast<uint32_t>(st.st_mtime);
    data.size = static_cast<uint32_t>(st.st_size);
    return true;
  }
  return false;
}

FindHandle FindFirstFile(const std::string &path, FindData &data) {
  FindHandle h;
  {
    LastSearch &last = last_search();
    std::lock_guard<std::mutex> hold(last.lock);
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      last.directory = slash == 0 ? "/" : path.substr(0, slash);
      last.pattern = path.substr(slash + 1);
    }
    h.directory_ = last.directory;
    h.pattern_ = last.pattern;
  }
  h.dir_ = opendir(h.directory_.c_str());
  if (h.dir_ == nullptr) return h;
  // Closing at once makes valid() false, which is how the caller learns that nothing matched.
  if (!h.next_match(data)) {
    closedir(h.dir_);
    h.dir_ = nullptr;
  }
  return h;
}

int FindNextFile(FindHandle &handle, FindData &data) {
  if (!handle.valid()) return -1;
  return handle.next_match(data) ? 0 : -1;
}

int FindClose(FindHandle &handle) {
  if (handle.dir_ != nullptr) closedir(handle.dir_);
  handle.dir_ = nullptr;
  return 0;
}

}  // namespace wa
