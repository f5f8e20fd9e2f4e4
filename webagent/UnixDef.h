// The few helpers of another platform that the web agent's code is written against, on Linux:
// number texts, case-insensitive names, a system directory, and a wildcard directory search
// that fills a find record per match.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace wa {

// Room for any 32-bit number text: 32 binary digits, a sign and the terminator.
inline constexpr size_t NUMBER_TEXT_SIZE = 34;
using NumberText = char[NUMBER_TEXT_SIZE];

// The value's digits in the base (2 to 16, digits "0123456789ABCDEF"), most significant first,
// "-" in front of a negative value's magnitude. Another base gives "" and a log line (base 1
// never ends its division, so it counts as another base). Return the buffer.
char *ultoa(uint32_t value, NumberText &buffer, int base);
char *ltoa(int32_t value, NumberText &buffer, int base);
inline char *_ultoa(uint32_t value, NumberText &buffer, int base) {
  return ultoa(value, buffer, base);
}
inline char *_ltoa(int32_t value, NumberText &buffer, int base) {
  return ltoa(value, buffer, base);
}

// The C library's text-to-number conversion (leading blanks, a sign, decimal digits up to the
// first other character; 0 without digits), kept within the range of int.
int TextToInt(const std::string &text);

// Comparison without regard to case: 0 when equal, else the sign of the difference.
int stricmp(const char *a, const char *b);
int strnicmp(const char *a, const char *b, size_t n);
// Lower-cases the text in place and returns it.
char *strlwr(char *text);

// "/" into the buffer (at most size bytes, terminated when size > 0). True.
bool GetSystemDirectory(char *buffer, size_t size);

// What the directory search tells of one matching entry.
struct FindData {
  uint32_t mode = 0;  // type and permission bits as stat reports them (directory: 0x4000)
  uint32_t change_time = 0;
  uint32_t access_time = 0;
  uint32_t write_time = 0;  // seconds since 1970
  uint32_t size = 0;
  char name[260] = "";  // at most 259 bytes, always terminated
};

// One directory search in progress: owns the open directory, remembers its directory and
// pattern. Move-only; the directory is closed by FindClose or when the handle dies.
class FindHandle {
 public:
  FindHandle() = default;
  ~FindHandle();
  FindHandle(FindHandle &&other) noexcept;
  FindHandle &operator=(FindHandle &&other) noexcept;
  FindHandle(const FindHandle &) = delete;
  FindHandle &operator=(const FindHandle &) = delete;

  // False for the handle of a search that found nothing (the -1 handle).
  bool valid() const { return dir_ != nullptr; }

 private:
  friend FindHandle FindFirstFile(const std::string &path, FindData &data);
  friend int FindNextFile(FindHandle &handle, FindData &data);
  friend int FindClose(FindHandle &handle);
  bool next_match(FindData &data);

  DIR *dir_ = nullptr;
  std::string directory_;
  std::string pattern_;
};

// Starts a search for path = directory "/" pattern. A path without "/" searches the directory
// and pattern of the previous search again. The handle of the first match (data filled), or
// an invalid one when the directory cannot be opened or nothing matches (data's name empty).
FindHandle FindFirstFile(const std::string &path, FindData &data);
// 0 with data filled for the next match, -1 when there is none or the handle is invalid.
int FindNextFile(FindHandle &handle, FindData &data);
// Closes the search. 0 (also for an invalid handle).
int FindClose(FindHandle &handle);

// The shell wildcard match without flags ("*" and "?" also match a leading "."), never of
// "." or "..".
bool MatchFindPattern(const char *name, const char *pattern);

}  // namespace wa
