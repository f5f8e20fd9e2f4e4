// Byte, text and time helpers of the runtime library.
#include "runtime/lib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/log.h"

namespace rt {

// Only the low 16 bits of count are used: 65536 copies nothing and -1 copies 65535 bytes. memmove
// is what allows the areas to overlap.
int copy_bytes(void *destination, const void *source, int count) {
  uint16_t n = static_cast<uint16_t>(count);
  std::memmove(destination, source, n);
  return n;
}

void zero_bytes(void *buffer, int count) { std::memset(buffer, 0, static_cast<uint16_t>(count)); }

int compare_words(const int32_t *a, const int32_t *b, int count) {
  for (int i = 0; i < count; ++i) {
    if (a[i] < b[i]) return -1;
    if (a[i] > b[i]) return 1;
  }
  return 0;
}

char *path_tail(char *path, int mode) {
  // The narrowing to a signed byte turns PATH_TAIL_CUT (0x80) into -128, which selects the cutting
  // branch below.
  auto m = static_cast<signed char>(mode);
  char *last = std::strrchr(path, '/');
  if (m < 0) {
    if (last != nullptr)
      *last = '\0';
    else
      path[0] = '\0';
    return path;
  }
  if (m == 0) return last != nullptr ? last + 1 : path;

  // Start of the component before the last separator whose number is a multiple of m.
  char *start = path;
  char *component = path;  // start of the component before the current separator
  int number = 0;
  for (char *p = path; *p; ++p) {
    if (*p != '/') continue;
    ++number;
    // With m = 2, "a/b/c/d" gives "b/c/d": the second separator moves start to "b" and the third
    // leaves it there. Without a qualifying separator the whole path is returned.
    if (number % m == 0) start = component;
    component = p + 1;
  }
  return start;
}

int wildcard_match(const char *text, const char *pattern) {
  // Backtracking over the last '*' only: a later '*' can always absorb what an earlier one
  // would have taken, so this decides the same as trying every split.
  const char *star = nullptr;
  const char *resume = nullptr;
  while (*text) {
    // The star is tested before the literal comparison; otherwise a '*' in the text would use up
    // the pattern's star as an ordinary character.
    if (*pattern == '*') {
      star = pattern++;
      resume = text;
    } else if (*pattern == '?' || *pattern == *text) {
      ++pattern;
      ++text;
    } else if (star != nullptr) {
      // On a mismatch the last star takes one more character and matching restarts behind it. For
      // "aab" against "*ab", the first try fails at the second 'a' and the retry from there
      // matches.
      pattern = star + 1;
      text = ++resume;
    } else {
      return -1;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0' ? 0 : -1;
}

// The decimal digits land in separate half-bytes: 59 becomes 5 * 16 + 9 = 0x59.
int to_bcd(unsigned char *bytes, int count) {
  for (int i = 0; i < count; ++i)
    bytes[i] = static_cast<unsigned char>((bytes[i] / 10) * 16 + bytes[i] % 10);
  return count;
}

void get_date_bytes(unsigned char bytes[6], int packed, int count) {
  time_t now = time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  bytes[0] = static_cast<unsigned char>(tm.tm_mon + 1);
  bytes[1] = static_cast<unsigned char>(tm.tm_mday);
  bytes[2] = static_cast<unsigned char>(tm.tm_year);
  bytes[3] = static_cast<unsigned char>(tm.tm_hour);
  bytes[4] = static_cast<unsigned char>(tm.tm_min);
  bytes[5] = static_cast<unsigned char>(tm.tm_sec);
  // The clamp keeps to_bcd inside the six-byte array; bytes past count stay plain binary.
  if (packed == 1) to_bcd(bytes, count < 0 ? 0 : (count > 6 ? 6 : count));
}

const char *ctime_no_newline() {
  static char text[32];
  time_t now = time(nullptr);
  if (ctime_r(&now, text) == nullptr) {
    text[0] = '\0';
    return text;
  }
  text[std::strcspn(text, "\n")] = '\0';
  return text;
}

// The position is shared by all callers, so appends to two buffers cannot be interleaved:
// switching buffers restarts at the beginning. The limit covers the NUL: with limit 10, "abcde"
// and "wxyz" fit (9 characters) and nothing more does. A refused text leaves the position alone,
// so a shorter one may still fit.
int append_string(char *buffer, const char *text, int limit) {
  static char *position = nullptr;
  static char *base = nullptr;
  if (text == nullptr) {
    base = position = buffer;
    return 0;
  }
  if (base != buffer) base = position = buffer;  // a new buffer starts from its beginning
  size_t used = static_cast<size_t>(position - base);
  size_t len = std::strlen(text);
  if (len == 0 || limit <= 0 || used + len >= static_cast<size_t>(limit)) return -1;
  std::memcpy(position, text, len + 1);
  position += len;
  return 0;
}

char *dup_string(const char *text) {
  size_t len = std::strlen(text);
  char *copy = static_cast<char *>(std::malloc(len + 1));
  if (copy != nullptr) std::memcpy(copy, text, len + 1);
  return copy;
}

// A size of 0 is raised to 1 so that null can only mean that memory ran out.
void *zalloc(size_t n) { return std::calloc(1, n == 0 ? 1 : n); }

void fatal(const char *format, const char *argument) {
  agentlog_fprintf(stderr, format, argument);
  std::fputs("\n", stderr);
  std::exit(1);
}

}  // namespace rt
