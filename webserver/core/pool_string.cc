/*
 * Builds every stored string in a new pool block; nothing is grown in place. The copying calls
 * share one helper that measures, allocates and copies, and the two appending calls share another
 * that can also escape. They differ in when the old block goes: copying and replacing give it up
 * before the new one is allocated, appending only once the joined text is complete. That order
 * decides whether the new text may overlap the old string.
 */
#include "webserver/core/pool_string.h"

#include <cstring>

#include "webserver/core/pool.h"

namespace wscore {

static char *pooled_copy(uint32_t *root, uint32_t *group, const char *text, size_t minimum,
                         const char *source, int line) {
  size_t n = std::strlen(text);
  // The larger size wins: "abc" gets 16 bytes with a minimum of 16 and 4 with a minimum of 0, so
  // the n + 1 bytes copied below fit either way.
  size_t size = n + 1 > minimum ? n + 1 : minimum;
  auto *copy = static_cast<char *>(VltWbsoCallocMemory(root, group, 1, size, source, line));
  std::memcpy(copy, text, n + 1);
  return copy;
}

char *CopyPoolStringEx(uint32_t *root, uint32_t *group, char **string, const char *text,
                       size_t minimum, const char *source, int line) {
  if (string == nullptr) return nullptr;
  // A null text keeps the old string. Passing *string itself must change nothing, because its
  // block would be freed before it was read.
  if (text != nullptr && text != *string) {
    // *string may also point to memory outside the pools, such as a literal; that is replaced but
    // not freed.
    if (VltWbsoCheckMemory(*string, source, line)) VltWbsoFreeMemory(*string, source, line);
    *string = pooled_copy(root, group, text, minimum, source, line);
  }
  return *string;
}

char *CopyPoolString(uint32_t *root, uint32_t *group, char **string, const char *text,
                     const char *source, int line) {
  return CopyPoolStringEx(root, group, string, text, 0, source, line);
}

char *DuplicatePoolString(uint32_t *root, uint32_t *group, const char *text, const char *source,
                          int line) {
  return text != nullptr ? pooled_copy(root, group, text, 0, source, line) : nullptr;
}

char *ReplacePoolString(uint32_t *root, uint32_t *group, char **string, const char *text,
                        const char *source, int line) {
  if (string == nullptr) return nullptr;
  // The old block goes first and there is no test for text == *string, so text must not lie inside
  // it. A null text leaves *string null.
  VltWbsoFreeMemoryAndNull(string, source, line);
  *string = DuplicatePoolString(root, group, text, source, line);
  return *string;
}

// Appends text (escaped or not) behind *string in a new block.
static char *append(uint32_t *root, uint32_t *group, char **string, const char *text, bool escaped,
                    const char *source, int line) {
  if (string == nullptr || text == nullptr) return string != nullptr ? *string : nullptr;
  size_t old = *string != nullptr ? std::strlen(*string) : 0;
  size_t add = std::strlen(text);
  // Has to count exactly what the loop below writes: '&' and '=' grow from one character to five,
  // a space stays one. "a=b c" counts 5 + 4 = 9 and becomes "a%253Db+c".
  if (escaped)
    for (const char *c = text; *c != '\0'; c++)
      if (*c == '&' || *c == '=') add += 4;
  auto *joined =
      static_cast<char *>(VltWbsoCallocMemory(root, group, 1, old + add + 1, source, line));
  if (old != 0) std::memcpy(joined, *string, old);
  char *out = joined + old;
  for (const char *c = text; *c != '\0'; c++) {
    if (!escaped) {
      *out++ = *c;
    } else if (*c == '&' || *c == '=') {
      std::memcpy(out, *c == '&' ? "%2526" : "%253D", 5);
      out += 5;
    } else {
      *out++ = *c == ' ' ? '+' : *c;
    }
  }
  *out = '\0';
  // Released only now because both loops read text, which may be *string itself.
  if (VltWbsoCheckMemory(*string, source, line)) VltWbsoFreeMemory(*string, source, line);
  *string = joined;
  return joined;
}

char *AppendPoolString(uint32_t *root, uint32_t *group, char **string, const char *text,
                       const char *source, int line) {
  return append(root, group, string, text, false, source, line);
}

char *AppendPoolStringEscaped(uint32_t *root, uint32_t *group, char **string, const char *text,
                              const char *source, int line) {
  return append(root, group, string, text, true, source, line);
}

}  // namespace wscore
