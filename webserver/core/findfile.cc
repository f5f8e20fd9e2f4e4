/*
 * Searches one directory for names that match a pattern, handing out one entry per call. The first
 * call splits the path, stores directory and pattern in the caller's data block and returns the
 * open directory as the handle. Later calls read both from that block, so the same block must go
 * with the handle until the close.
 */
#include "webserver/core/findfile.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace wscore {

// Fits 64-bit times and sizes into 32 bits: a 5 GB file is reported as 4294967295 bytes, and a
// time before 1970 as 0.
static uint32_t clamp32(long long v) {
  if (v < 0) return 0;
  return v > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

static void fill(OSFindData *data, const char *name) {
  std::snprintf(data->name, sizeof data->name, "%s", name);
  std::string path = std::string(data->directory) + "/" + name;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;  // times, size and attributes stay as they were
  data->attributes = S_ISDIR(st.st_mode) ? OS_ATTR_DIRECTORY : 0;
  data->change_time = clamp32(st.st_ctime);
  data->access_time = clamp32(st.st_atime);
  data->write_time = clamp32(st.st_mtime);
  data->size = clamp32(st.st_size);
}

static bool next_match(DIR *dir, OSFindData *data) {
  while (dirent *e = readdir(dir)) {
    if (fnmatch(data->pattern, e->d_name, FNM_PATHNAME | FNM_PERIOD) == 0) {
      fill(data, e->d_name);
      return true;
    }
  }
  return false;
}

OSFindHandle OSFindFirstFile(const char *path, OSFindData *data) {
  const char *slash = std::strrchr(path, '/');
  std::string directory =
      slash == nullptr ? "." : std::string(path, static_cast<size_t>(slash - path));
  // For "/name" the part before the slash is empty, so the root is put in by hand.
  if (slash == path) directory = "/";
  std::string pattern = slash == nullptr ? path : slash + 1;
  size_t all = pattern.find("*.*");
  if (all != std::string::npos) pattern.replace(all, 3, "*");
  // A part of 260 characters or more is refused, as cutting it would search for something else.
  if (directory.size() >= sizeof data->directory || pattern.size() >= sizeof data->pattern)
    return -1;
  std::snprintf(data->directory, sizeof data->directory, "%s", directory.c_str());
  std::snprintf(data->pattern, sizeof data->pattern, "%s", pattern.c_str());
  DIR *dir = opendir(directory.c_str());
  if (dir == nullptr) return -1;
  if (!next_match(dir, data)) {
    closedir(dir);
    return -1;
  }
  return reinterpret_cast<OSFindHandle>(dir);
}

int OSFindNextFile(OSFindHandle handle, OSFindData *data) {
  if (handle <= 0) return -1;
  return next_match(reinterpret_cast<DIR *>(handle), data) ? 0 : -1;
}

int OSFindClose(OSFindHandle handle) {
  if (handle <= 0) return 0;
  return closedir(reinterpret_cast<DIR *>(handle));
}

}  // namespace wscore
