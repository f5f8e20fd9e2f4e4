/*
 * Mirrors the mount table as registry rows by mark and sweep. do_filesys looks each mount point up
 * in g_entries, creates an entry on a miss, marks it seen and refreshes it; a second pass deletes
 * the unmarked entries and clears the marks for the next walk. Each row's object sits both in its
 * entry and in the agent's object list, so creation and deletion must keep the two in step.
 * g_entries stays sorted by instance number, which the search for a free number depends on.
 */
#include "hostagent/fs.h"

#include <mntent.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "hostagent/agent.h"
#include "hostagent/hostobj.h"
#include "runtime/log.h"
#include "runtime/obj.h"
#include "runtime/paths.h"
#include "runtime/queue.h"

namespace hostagent {

struct FsEntry {
  rt::obj_header *obj = nullptr;  // host/filesys.N, also in the agent's object list
  char *mount_point = nullptr;    // as the mount table gives it (malloc'ed); the lookup key
  bool seen = false;              // met by the current walk
  bool written = false;           // the row's file has been written by a refresh
  FsValues last{};                // the value area as last written
};

namespace {

// Position in this table is the item number, while the offset places the value: the percentage is
// item 4 but lies last in the value area, at 276. filesys_create relies on the index being item 0.
constexpr HostItem FS_ITEMS[] = {
    {"vltHoFileSysIndex", rt::ITEM_SIGNED, INT_ITEM, offsetof(FsValues, index)},
    {"vltHoFileSysDesc", rt::ITEM_STRING, FS_DESC_SIZE, offsetof(FsValues, desc)},
    {"vltHoFileSysSpaceTotal", rt::ITEM_SIGNED, INT_ITEM, offsetof(FsValues, space_total)},
    {"vltHoFileSysSpaceUsed", rt::ITEM_SIGNED, INT_ITEM, offsetof(FsValues, space_used)},
    {"vltHoFileSysPercentSpaceUsed", rt::ITEM_SIGNED, INT_ITEM,
     offsetof(FsValues, percent_space_used)},
    {"vltHoFileSysAllocUnitsTotal", rt::ITEM_SIGNED, INT_ITEM,
     offsetof(FsValues, alloc_units_total)},
    {"vltHoFileSysAllocUnitsUsed", rt::ITEM_SIGNED, INT_ITEM, offsetof(FsValues, alloc_units_used)},
};

// Module state; the agent's one thread owns it.
rt::queue_node *g_entries = nullptr;  // sorted by instance number
int32_t g_index_counter = 0;          // handed out once per created row, never reused

struct MountTableCloser {
  void operator()(FILE *f) const { endmntent(f); }
};
using MountTable = std::unique_ptr<FILE, MountTableCloser>;

const FsEntry *as_entry(const void *p) { return static_cast<const FsEntry *>(p); }

// The N of filesys.N, taken from the object's name; not the value of vltHoFileSysIndex, which
// comes from g_index_counter.
int instance_of(const FsEntry *e) { return e->obj->index[0].get(); }

// Releases only the entry's own memory; the object and the list node must be dealt with first. A
// null mount_point, left by a failed strdup, is fine for free.
void free_entry(FsEntry *e) {
  free(e->mount_point);
  delete e;
}

constexpr unsigned __int128 MB = 1048576;
constexpr size_t DESC_PART_MAX = 99;  // longer parts are cut to 96 characters and "..."
constexpr size_t DESC_PART_CUT = 96;

// The figure as the 32-bit item holds it.
int32_t cut32(unsigned __int128 x) { return static_cast<int32_t>(static_cast<uint32_t>(x)); }

// Copies s into out (room for DESC_PART_MAX characters and the NUL), cut with "..." when long.
void desc_part(const char *s, char (&out)[DESC_PART_MAX + 1]) {
  size_t n = strlen(s);
  if (n <= DESC_PART_MAX) {
    memcpy(out, s, n + 1);
    return;
  }
  // A part of 100 characters becomes 96 plus "...", 99 in all; the 4 bytes copied last include the
  // NUL, which fills the buffer exactly.
  memcpy(out, s, DESC_PART_CUT);
  memcpy(out + DESC_PART_CUT, "...", 4);
}

}  // namespace

int filesys_index_compare(const void *a, const void *b) {
  int x = instance_of(as_entry(a)), y = instance_of(as_entry(b));
  return x < y ? -1 : (x > y ? 1 : 0);
}

int filesys_dir_match(const void *mount_point, const void *entry) {
  return strcmp(static_cast<const char *>(mount_point), as_entry(entry)->mount_point);
}

// Walks the sorted list until an instance differs from its position: with 0, 1 and 3 in use it
// stops at 3 and returns 2. An empty list gives 0.
int filesys_lowest_free_index() {
  int n = 0;
  rt::queue_node *cursor = g_entries;
  while (const void *e = rt::queue_get(g_entries, &cursor, rt::QUEUE_GET_NEXT)) {
    if (instance_of(as_entry(e)) != n) break;
    ++n;
  }
  return n;
}

FsEntry *filesys_create(const char *mount_point) {
  auto *e = new (std::nothrow) FsEntry;
  if (e == nullptr) return nullptr;
  // getmntent reuses its buffer on the next call, so the entry needs a copy of its own.
  e->mount_point = strdup(mount_point);
  if (e->mount_point == nullptr) {
    free_entry(e);
    return nullptr;
  }
  char name[32];
  snprintf(name, sizeof name, "filesys.%d", filesys_lowest_free_index());
  e->obj = host_create_obj(name, true, sizeof(FsValues), FS_ITEMS, std::size(FS_ITEMS));
  if (e->obj == nullptr) {
    free_entry(e);
    return nullptr;
  }
  // The sort key is read from the object, so the object has to exist before the entry can be
  // inserted.
  if (rt::queue_insert_sorted(&g_entries, e, filesys_index_compare) == nullptr) {
    (void)rt::delete_obj(host_objects(), e->obj, 0);
    free_entry(e);
    return nullptr;
  }
  // A row made again for a freed number N gets the same file name but a fresh index value.
  rt::obj_item_set_i32(&rt::obj_items(e->obj)[0], g_index_counter++);
  if (rt::log_data(e->obj) != 0) {
    (void)filesys_delete(e);
    return nullptr;
  }
  return e;
}

int filesys_update(FsEntry *e, const char *device) {
  FsStats st;
  if (hostsys().statvfs(e->mount_point, &st) != 0) return -1;
  FsValues v;
  // Starting from the current values keeps the index, and also the bytes behind the NUL of desc,
  // so the memcmp below sees no stack garbage.
  memcpy(&v, rt::obj_values(e->obj), sizeof v);
  filesys_figures(st, v);
  filesys_describe(e->mount_point, device, v.desc);
  if (e->written && memcmp(&v, &e->last, sizeof v) == 0) return 0;
  memcpy(rt::obj_values(e->obj), &v, sizeof v);
  e->last = v;
  e->written = true;
  return rt::log_data(e->obj);
}

int filesys_delete(FsEntry *e) {
  if (e == nullptr) {
    int rc = 0;
    while (g_entries != nullptr) {
      if (filesys_delete(static_cast<FsEntry *>(g_entries->data)) != 0) rc = -1;
    }
    return rc;
  }
  int rc = 0;
  // Comes before the object is deleted, because the comparison reads the instance number from it.
  // Instance numbers are unique, so the match is this entry.
  if (rt::queue_remove_match(&g_entries, e, filesys_index_compare) == nullptr) rc = -1;
  if (rt::delete_obj(host_objects(), e->obj, 0) != 0) rc = -1;
  free_entry(e);
  return rc;
}

int do_filesys() {
  const char *prog = rt::agent_program_name();
  MountTable table(setmntent(rt::host_path("/etc/mtab").c_str(), "re"));
  if (!table) {
    int err = errno;
    rt::agentlog_printf("%s: Can't %s the file /etc/mnttab, error %d  (PEER3034)\n", prog, "open",
                        err);
    return -1;
  }
  while (const struct mntent *m = getmntent(table.get())) {
    // A mount point listed twice finds the entry made for its first line, so it has one row,
    // described by the later device.
    auto *e = static_cast<FsEntry *>(rt::queue_find(g_entries, m->mnt_dir, filesys_dir_match));
    if (e == nullptr) {
      e = filesys_create(m->mnt_dir);
      if (e == nullptr) {
        rt::agentlog_printf("%s: Can't %s object: %s  (PEER3023)\n", prog, "create", m->mnt_dir);
        // Returning before the sweep keeps a partly read table from deleting rows.
        return -1;
      }
    }
    e->seen = true;
    // The entry is already marked, so a file system whose statistics fail keeps its row and the
    // walk goes on.
    if (filesys_update(e, m->mnt_fsname) != 0)
      rt::agentlog_printf("%s: Can't %s object: %s  (PEER3023)\n", prog, "update OS filesys",
                          m->mnt_dir);
  }
  rt::queue_node *cursor = g_entries;
  // The body may free the entry just returned, so the loop relies on queue_get having moved the
  // cursor on.
  while (void *p = rt::queue_get(g_entries, &cursor, rt::QUEUE_GET_NEXT)) {
    auto *e = static_cast<FsEntry *>(p);
    if (!e->seen) {
      (void)filesys_delete(e);
    } else {
      e->seen = false;
    }
  }
  return 0;
}

// Returns the number of entries even when it exceeds capacity. The mount point pointers belong to
// the entries and end with them.
int filesys_rows(FsRow *rows, int capacity) {
  int n = 0;
  rt::queue_node *cursor = g_entries;
  while (const void *p = rt::queue_get(g_entries, &cursor, rt::QUEUE_GET_NEXT)) {
    if (n < capacity) rows[n] = {as_entry(p)->mount_point, instance_of(as_entry(p))};
    ++n;
  }
  return n;
}

void filesys_forget() {
  (void)filesys_delete(nullptr);
  g_index_counter = 0;
}

// Products of two 64-bit figures fit in 128 bits. With frsize 4096, blocks 1000000 and bavail
// 250000, size is 3906 MB, avail 976, used 2930 and percent 75.
void filesys_figures(const FsStats &s, FsValues &v) {
  unsigned __int128 f = s.frsize, b = s.blocks, a = s.bavail;
  unsigned __int128 size = f == 0 ? 0 : f * b / MB;
  unsigned __int128 avail = f == 0 ? 0 : f * a / MB;
  // Space reserved for the privileged user counts as used.
  unsigned __int128 used = b == 0 ? 0 : size - (avail > size ? size : avail);
  int32_t percent = 0;
  // A nonzero size implies nonzero blocks, so the division is defined. The share comes from
  // blocks, not the truncated megabytes, and is rounded to the nearest whole number.
  if (size != 0 && used != 0) {
    double share = 100.0 * (static_cast<double>(s.blocks) - static_cast<double>(s.bavail)) /
                   static_cast<double>(s.blocks);
    percent = static_cast<int32_t>(share + 0.5);
  }
  v.space_total.set(cut32(size));
  v.space_used.set(cut32(used));
  v.percent_space_used.set(percent);
  v.alloc_units_total.set(cut32(s.files));
  v.alloc_units_used.set(s.files == 0 ? 0 : cut32(s.files - s.ffree));
}

void filesys_describe(const char *mount_point, const char *device, char (&desc)[FS_DESC_SIZE]) {
  char dir[DESC_PART_MAX + 1], dev[DESC_PART_MAX + 1];
  desc_part(mount_point, dir);
  desc_part(device, dev);
  // Two parts of at most 99 characters always fit the 256 bytes.
  snprintf(desc, sizeof desc, "%s on %s", dir, dev);
}

}  // namespace hostagent
