// Deleting and checking the per-user page caches in <ConfigBase>/cache.
#pragma once

#include <cstdint>
#include <ctime>

#include "webserver/core/server.h"

namespace wssvc {

// Flags of VltWbsoDeleteFiles: which entries with attributes are deleted too.
inline constexpr uint32_t DELETE_READONLY = 0x1;
inline constexpr uint32_t DELETE_HIDDEN = 0x2;
inline constexpr uint32_t DELETE_SYSTEM = 0x4;
inline constexpr uint32_t DELETE_DIRECTORIES = 0x10;  // recurse into directories, then remove them

// Deletes the entries matching pattern (a path whose last part is a search pattern); plain
// files always, others as flags allow. Working buffers come from the server's pool (group).
void VltWbsoDeleteFiles(wscore::WBSOServer *server, uint32_t *group, const char *pattern,
                        uint32_t flags);
// 0 when a plain file below pattern was modified after limit, else result (unchanged).
int VltWbsoVerifyFiles(wscore::WBSOServer *server, uint32_t *group, const char *pattern,
                       time_t limit, int result);
// Deletes <ConfigBase>/cache/USER<id as 4 hex digits> with everything in it.
void PurgeUserCache(wscore::WBSOServer *server, uint32_t user);
// Deletes every <ConfigBase>/cache/USER???? directory none of whose files was modified in the
// last seconds before now (with 0 seconds: every user's cache).
void ExpireUserCache(wscore::WBSOServer *server, uint32_t seconds, uint32_t now);

}  // namespace wssvc
