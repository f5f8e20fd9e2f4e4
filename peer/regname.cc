#include "peer/regname.h"

namespace peer {

static bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

static bool digit(char c) { return c >= '0' && c <= '9'; }

// Length of the run of word characters at s[i..n).
static size_t word_run(const char *s, size_t i, size_t n) {
  size_t j = i;
  while (j < n && word_char(s[j])) ++j;
  return j - i;
}

bool registry_name_ok(const char *name, size_t length) {
  if (name == nullptr || length == 0 || length > REGISTRY_NAME_MAX) return false;
  size_t i = word_run(name, 0, length);
  if (i == 0 || i == length || name[i] != '/') return false;
  ++i;
  size_t object = word_run(name, i, length);
  if (object == 0) return false;
  i += object;
  // Instance suffix: one or more ".n" with n = -?digits.
  while (i < length) {
    if (name[i] != '.') return false;
    ++i;
    if (i < length && name[i] == '-') ++i;
    size_t start = i;
    while (i < length && digit(name[i])) ++i;
    if (i == start) return false;
  }
  return true;
}

}  // namespace peer
