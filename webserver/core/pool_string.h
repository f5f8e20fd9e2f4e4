// Strings kept in pool memory. Each call allocates through VltWbsoCallocMemory with the given
// root and group words, source tag and line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wscore {

// When string and text are set and text is not already *string: frees *string if it is pool
// memory, then stores a copy of text in max(length + 1, minimum) bytes. Returns *string.
char *CopyPoolStringEx(uint32_t *root, uint32_t *group, char **string, const char *text,
                       size_t minimum, const char *source, int line);
char *CopyPoolString(uint32_t *root, uint32_t *group, char **string, const char *text,
                     const char *source, int line);
// A new pooled copy of text; null for a null text.
char *DuplicatePoolString(uint32_t *root, uint32_t *group, const char *text, const char *source,
                          int line);
// Frees *string (which must be pool memory or null), then stores a pooled copy of text.
char *ReplacePoolString(uint32_t *root, uint32_t *group, char **string, const char *text,
                        const char *source, int line);
// *string followed by text in a new block; the old *string is freed when it is pool memory.
char *AppendPoolString(uint32_t *root, uint32_t *group, char **string, const char *text,
                       const char *source, int line);
// As AppendPoolString, writing '&' as "%2526", '=' as "%253D" and ' ' as '+'.
char *AppendPoolStringEscaped(uint32_t *root, uint32_t *group, char **string, const char *text,
                              const char *source, int line);

}  // namespace wscore
