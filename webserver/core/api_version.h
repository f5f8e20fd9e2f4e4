// The library's API version table, its version check and the unload holders.
#pragma once

#include <cstdint>

namespace wscore {

struct ApiVersionEntry {
  uint32_t major;
  uint32_t version;
  const char *name;
};

inline constexpr int API_VERSION_ROWS = 36;
// The 36 rows in table order, then an all-zero end row.
extern const ApiVersionEntry API_VERSION_TABLE[API_VERSION_ROWS + 1];

// Checks a caller's need against this library (3.7) or one named entry point; 0 when met, 1
// when the library is older than major.minor (the references become 3 and 7), 2 when the named
// entry point is newer than 3.7, 3 for an unknown name. With a known name the references
// become the row's major and version.
int WBSOVerifyVersion(uint32_t *major, uint32_t *minor, const char *name);

// Holders that keep the library in use; when the last one leaves, debug output is turned off
// and the process event is signalled and awaited until it is gone.
void WBSOBlockUnload();
void WBSOAllowUnload();
int unload_holders();

}  // namespace wscore
