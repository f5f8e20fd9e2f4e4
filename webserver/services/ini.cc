// Ini text reading. Every step is bounded by the NUL of the text; nothing is written into it.
#include "webserver/services/ini.h"

#include <cstring>

#include "webserver/core/debug.h"
#include "webserver/core/ospath.h"

namespace wssvc {

namespace {

// Line ends count as blank here but not in is_space. GetIniLine uses this one to pass over empty
// lines, while trimming works within a single line.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

// Copies [begin, end) trimmed into out, or leaves out empty when it does not fit.
void copy_trimmed(const char *begin, const char *end, char *out, size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  while (begin < end && is_space(*begin)) begin++;
  while (end > begin && is_space(end[-1])) end--;
  // One byte is kept for the NUL: with size 80, 79 characters fit and 80 leave out empty rather
  // than cut.
  size_t n = static_cast<size_t>(end - begin);
  if (n >= size) return;
  memcpy(out, begin, n);
  out[n] = '\0';
}

}  // namespace

const char *GetIniLine(const char *text, const char **cursor, size_t *length, int whole_file) {
  *length = 0;
  if (!text) return nullptr;
  const char *p = *cursor ? *cursor : text;
  for (;;) {
    while (*p && is_blank(*p)) p++;
    // After a comment the loop starts again, so any run of blank and comment lines is passed over.
    if (*p != ';') break;
    p += strcspn(p, "\r\n");
  }
  *cursor = p;
  if (*p == '\0') return nullptr;
  size_t n = strcspn(p, "\r\n");
  // Leaving the cursor on the header makes repeated calls in section mode keep reporting the end.
  if (!whole_file && *p == '[') return p;  // the next section: the cursor stays on it
  *cursor = p + n;
  *length = n;
  return p;
}

void GetNameValuePair(const char *line, size_t length, char *key, size_t key_size, char *value,
                      size_t value_size) {
  const char *end = line + length;
  // Only the first "=" splits the line, so "Url=/a?x=1" gives the value "/a?x=1".
  const char *eq = static_cast<const char *>(memchr(line, '=', length));
  if (!eq) {
    if (key_size) key[0] = '\0';
    copy_trimmed(line, end, value, value_size);
    return;
  }
  copy_trimmed(line, eq, key, key_size);
  copy_trimmed(eq + 1, end, value, value_size);
}

const char *FindIniSection(const char *text, const char *name) {
  size_t name_length = strlen(name);
  const char *cursor = nullptr;
  size_t length = 0;
  while (const char *line = GetIniLine(text, &cursor, &length, 1)) {
    // The length test keeps the comparison within the line. A header that merely begins with name
    // also matches.
    if (line[0] == '[' && length > name_length &&
        wscore::OSStrnicmp(line + 1, name, static_cast<int>(name_length)) == 0)
      return cursor;
  }
  wscore::DebugPrint("FindIniSection: warning '%s' not found", name);
  return nullptr;
}

const char *VltWbsoGetSectionRecord(const char *text, const char *section, const char **cursor,
                                    size_t *length, char *key, size_t key_size, char *value,
                                    size_t value_size) {
  *length = 0;
  if (key_size) key[0] = '\0';
  if (value_size) value[0] = '\0';
  // A null cursor means the section has not been looked up yet; later calls continue from where
  // the last one stopped.
  if (!*cursor) {
    *cursor = text ? FindIniSection(text, section) : nullptr;
    if (!*cursor) return nullptr;
  }
  const char *line = GetIniLine(text, cursor, length, 0);
  if (line && *length) GetNameValuePair(line, *length, key, key_size, value, value_size);
  return line;
}

bool ini_key_matches(const char *key, const char *name) {
  // The key may be shortened but not extended: "Ur" matches "Url", "Urls" does not.
  size_t n = strlen(key);
  return n <= strlen(name) && wscore::OSStrnicmp(key, name, static_cast<int>(n)) == 0;
}

}  // namespace wssvc
