// File systems: one registry object host/filesys.N per mount point of the mount table, a row of
// the host MIB's file-system table with its size and use in megabytes and percent and its file
// nodes. Each poll walks the mount table, creates rows for new mount points (N the lowest free
// number), refreshes the others, rewrites a file only when a value changed and deletes the rows
// of file systems that are gone.
#pragma once

#include <cstddef>
#include <type_traits>

#include "hostagent/hostsys.h"
#include "runtime/le.h"

namespace hostagent {

inline constexpr int FS_DESC_SIZE = 256;

// The value area of host/filesys.N (field order is that of the file, not of the item ids).
struct FsValues {
  rt::le_i32 index;                // vltHoFileSysIndex
  char desc[FS_DESC_SIZE];         // vltHoFileSysDesc
  rt::le_i32 space_total;          // vltHoFileSysSpaceTotal, MB
  rt::le_i32 space_used;           // vltHoFileSysSpaceUsed, MB
  rt::le_i32 alloc_units_total;    // vltHoFileSysAllocUnitsTotal
  rt::le_i32 alloc_units_used;     // vltHoFileSysAllocUnitsUsed
  rt::le_i32 percent_space_used;   // vltHoFileSysPercentSpaceUsed
};
static_assert(sizeof(FsValues) == 280);
static_assert(offsetof(FsValues, desc) == 4 && offsetof(FsValues, space_total) == 260);
static_assert(offsetof(FsValues, space_used) == 264);
static_assert(offsetof(FsValues, alloc_units_total) == 268);
static_assert(offsetof(FsValues, alloc_units_used) == 272);
static_assert(offsetof(FsValues, percent_space_used) == 276);
static_assert(std::is_trivially_copyable_v<FsValues>);

// Fills the size, use, percent and node figures from the statistics of one file system.
void filesys_figures(const FsStats &s, FsValues &v);

// Writes "<mount point> on <device>" into desc, each part longer than 99 characters cut to 96
// and "...".
void filesys_describe(const char *mount_point, const char *device, char (&desc)[FS_DESC_SIZE]);

}  // namespace hostagent
