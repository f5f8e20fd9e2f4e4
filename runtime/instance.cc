// Instance suffixes of registry names and the walk to the next instance file of a table.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/lib.h"
#include "runtime/paths.h"
#include "runtime/regtree.h"

namespace rt {

// A dot starts the suffix only when a digit or '-' follows it, so for "a.b.3" the search passes
// ".b" and returns a pointer to "3".
const char *find_instance(const char *name) {
  for (const char *p = std::strchr(name, '.'); p != nullptr; p = std::strchr(p + 1, '.')) {
    char c = p[1];
    if ((c >= '0' && c <= '9') || c == '-') return p + 1;
  }
  return nullptr;
}

// The result lives in one static buffer that the next call overwrites. Names longer than 27
// characters are cut to fit it.
const char *strip_instance(const char *name) {
  static char bare[28];
  const char *suffix = find_instance(name);
  size_t len = suffix ? static_cast<size_t>(suffix - 1 - name) : std::strlen(name);
  if (len >= sizeof bare) len = sizeof bare - 1;
  std::memcpy(bare, name, len);
  bare[len] = '\0';
  return bare;
}

// Reads the suffix number by number: "temp.3.-1" gives {3, -1} and a count of 2. On failure the
// count stays 0, although the first entries of index may already be written.
int text_to_index(int32_t *index, int capacity, const char *name, int32_t *count) {
  *count = 0;
  const char *p = find_instance(name);
  if (p == nullptr) return -1;
  int n = 0;
  for (;;) {
    if (n >= capacity) return -1;
    // Each number is an optional '-' and at least one digit, fully inside the int32 range.
    const char *digits = *p == '-' ? p + 1 : p;
    // strtol alone would also take blanks, a '+' or no digits at all. The check refuses a trailing
    // dot too, as in "temp.3.".
    if (*digits < '0' || *digits > '9') return -1;
    char *end;
    errno = 0;
    long v = std::strtol(p, &end, 10);
    if (errno != 0 || v < INT32_MIN || v > INT32_MAX) return -1;
    index[n++] = static_cast<int32_t>(v);
    if (*end == '\0') break;
    if (*end != '.') return -1;
    p = end + 1;
  }
  *count = n;
  return 0;
}

// Writes {3, -1} as ".3.-1", the form text_to_index reads back; a count of 0 gives "". On overflow
// the text may hold a partial suffix, so it is usable only after a 0.
int index_to_text(char *text, size_t size, const int32_t *index, int count) {
  if (size == 0 || count < 0 || count > 80) return -1;
  size_t used = 0;
  text[0] = '\0';
  for (int i = 0; i < count; ++i) {
    int n = std::snprintf(text + used, size - used, ".%d", index[i]);
    if (n < 0 || static_cast<size_t>(n) >= size - used) return -1;
    used += static_cast<size_t>(n);
  }
  return 0;
}

int find_next_instance(const char *name, const int32_t *index, int32_t *count,
                       int32_t best[NEXT_INSTANCE_MAX]) {
  int n = *count;
  if (n < 0 || n > NEXT_INSTANCE_MAX) return -1;
  std::string full = name[0] == '/' ? std::string(name) : suite_path(REGISTRY_ROOT) + "/" + name;

  // A dense table: the next row is the current one with its last number increased.
  if (n > 0 && index[n - 1] < INT32_MAX) {
    int32_t next[NEXT_INSTANCE_MAX];
    std::memcpy(next, index, sizeof(int32_t) * n);
    ++next[n - 1];
    // Twelve characters hold a dot and the longest number, "-2147483648"; the extra one is the
    // NUL.
    char suffix[NEXT_INSTANCE_MAX * 12 + 1];
    struct stat st;
    if (index_to_text(suffix, sizeof suffix, next, n) == 0 &&
        stat_path((full + suffix).c_str(), &st) == 0) {
      for (int i = 0; i < NEXT_INSTANCE_MAX; ++i) best[i] = i < n ? next[i] : NO_INSTANCE;
      return 0;
    }
  }

  // Otherwise the smallest instance above the current one among the table's files.
  int32_t lower[NEXT_INSTANCE_MAX];
  for (int i = 0; i < NEXT_INSTANCE_MAX; ++i) {
    // Padding with -1 makes a longer instance count as above its own prefix: after {3}, the file
    // suffix ".3.0" qualifies because 0 is above -1, while ".3" itself compares equal and is
    // passed over.
    lower[i] = i < n ? index[i] : -1;
    best[i] = NO_INSTANCE;
  }
  size_t slash = full.rfind('/');
  std::string dir = slash == std::string::npos ? "." : full.substr(0, slash);
  std::string base = slash == std::string::npos ? full : full.substr(slash + 1);
  int best_count = 0;
  char entry[256];
  DIR *handle = nullptr;
  while (next_dir_entry(dir.c_str(), entry, sizeof entry, &handle) == 0) {
    const char *suffix = find_instance(entry);
    // The part before the suffix must be exactly the table's name; the length test keeps
    // "temperature.3" out of table "temp".
    if (suffix == nullptr || static_cast<size_t>(suffix - 1 - entry) != base.size() ||
        std::strncmp(entry, base.c_str(), base.size()) != 0)
      continue;
    int32_t found[NEXT_INSTANCE_MAX];
    int32_t found_count;
    if (text_to_index(found, NEXT_INSTANCE_MAX, entry, &found_count) != 0) continue;
    for (int i = found_count; i < NEXT_INSTANCE_MAX; ++i) found[i] = NO_INSTANCE;
    if (compare_words(found, best, found_count) < 0 &&
        compare_words(found, lower, found_count) > 0) {
      std::memcpy(best, found, sizeof found);
      best_count = found_count;
    }
  }
  // No file qualified: the caller's count keeps its old value and best is all NO_INSTANCE.
  if (best[0] == NO_INSTANCE) return -1;
  *count = best_count;
  return 0;
}

}  // namespace rt
