// Platform answers that the portable library code asks for: one drive "/", and no pause
// between the files of a search.
#pragma once

#include <cstdint>

namespace wscore {

const char *OSFirstDrive();  // "/"
void OSEndDriveList();
int OSGetDriveType(const char *root);  // 3, a fixed disk
inline constexpr int OS_DRIVE_FIXED = 3;

// Called by the file search between files.
void OSFileSearchYield();

}  // namespace wscore
