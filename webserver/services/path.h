// Joining and splitting paths as drive (or host and share), directory, name and extension.
#pragma once

#include <cstddef>

namespace wssvc {

// A part given without a size is bounded by this capacity (the library's path buffers).
inline constexpr size_t PATH_PART_MAX = 260;

// Appends the given parts (each may be null) in the order drive, directory, name, extension,
// without separators, while the running length stays below *size; *size becomes the total
// length plus one. 1 when every given part fitted; 0 otherwise and always 0 without a size
// (then nothing is written).
int OSMakePath(char *output, size_t *size, const char *drive, const char *directory,
               const char *name, const char *extension);

// Splits path; each output (may be null) gets its part when it is shorter than its capacity
// *size, else it stays empty, and *size becomes the part's length plus one. 1 when every
// requested part fitted; 0 without a path.
int OSSplitPath(const char *path, char *drive, size_t *drive_size, char *directory,
                size_t *directory_size, char *name, size_t *name_size, char *extension,
                size_t *extension_size);

}  // namespace wssvc
