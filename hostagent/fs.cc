#include "hostagent/fs.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace hostagent {

namespace {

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
  memcpy(out, s, DESC_PART_CUT);
  memcpy(out + DESC_PART_CUT, "...", 4);
}

}  // namespace

void filesys_figures(const FsStats &s, FsValues &v) {
  unsigned __int128 f = s.frsize, b = s.blocks, a = s.bavail;
  unsigned __int128 size = f == 0 ? 0 : f * b / MB;
  unsigned __int128 avail = f == 0 ? 0 : f * a / MB;
  // Space reserved for the privileged user counts as used.
  unsigned __int128 used = b == 0 ? 0 : size - (avail > size ? size : avail);
  int32_t percent = 0;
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
