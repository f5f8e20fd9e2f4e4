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
  rt::le_i32 index;               // vltHoFileSysIndex
  char desc[FS_DESC_SIZE];        // vltHoFileSysDesc
  rt::le_i32 space_total;         // vltHoFileSysSpaceTotal, MB
  rt::le_i32 space_used;          // vltHoFileSysSpaceUsed, MB
  rt::le_i32 alloc_units_total;   // vltHoFileSysAllocUnitsTotal
  rt::le_i32 alloc_units_used;    // vltHoFileSysAllocUnitsUsed
  rt::le_i32 percent_space_used;  // vltHoFileSysPercentSpaceUsed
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

// One known mount point and its row. Owned by the module's list.
struct FsEntry;

// One walk of the mount table: new mount points get a row, known ones are refreshed, rows of
// mount points that are gone are deleted. 0, or -1 when the table cannot be read (PEER3034) or a
// row cannot be created (PEER3023).
[[nodiscard]] int do_filesys();

// A new entry and row host/filesys.N for the mount point, N the lowest free number, its file
// written; null on failure.
FsEntry *filesys_create(const char *mount_point);

// Refreshes the entry's row from the file system's statistics; the file is written only when a
// value changed. 0, or -1 when the statistics cannot be read or the write fails.
[[nodiscard]] int filesys_update(FsEntry *entry, const char *device);

// Deletes the entry, its row and the row's file; with null every entry. 0 or -1.
int filesys_delete(FsEntry *entry);

// The lowest instance number no entry uses.
int filesys_lowest_free_index();

// List comparisons: entry vs entry by instance number; mount point vs entry (0 when equal).
int filesys_index_compare(const void *a, const void *b);
int filesys_dir_match(const void *mount_point, const void *entry);

// The entries' mount points and instance numbers in list order, for the module's tests.
struct FsRow {
  const char *mount_point;
  int instance;
};
int filesys_rows(FsRow *rows, int capacity);

// Deletes every entry and starts the index counter again at 0.
void filesys_forget();

}  // namespace hostagent
