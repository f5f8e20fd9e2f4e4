#include "webserver/services/cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "webserver/core/debug.h"
#include "webserver/core/findfile.h"
#include "webserver/core/pool.h"
#include "webserver/services/path.h"

namespace wssvc {

using namespace wscore;

namespace {

// Drive, directory and name buffers of one pattern, in one pool block.
struct PatternParts {
  char drive[OS_PATH_MAX];
  char directory[OS_PATH_MAX];
  char name[OS_PATH_MAX];
  char extension[OS_PATH_MAX];
};

// Owns the pool block of one walk level: the destructor gives it back on every return, and copying
// is disabled because two owners would free it twice.
class PooledParts {
 public:
  PooledParts(WBSOServer *server, uint32_t *group, const char *pattern)
      : p_(static_cast<PatternParts *>(VltWbsoCallocMemory(
            &server->PoolRoot, group, 1, sizeof(PatternParts), "file", __LINE__))) {
    size_t s[4] = {OS_PATH_MAX, OS_PATH_MAX, OS_PATH_MAX, OS_PATH_MAX};
    ok_ = OSSplitPath(pattern, p_->drive, &s[0], p_->directory, &s[1], p_->name, &s[2],
                      p_->extension, &s[3]) == 1;
  }
  ~PooledParts() { VltWbsoFreeMemory(p_, "file", __LINE__); }
  PooledParts(const PooledParts &) = delete;
  PooledParts &operator=(const PooledParts &) = delete;
  const PatternParts *operator->() const { return p_; }
  bool ok() const { return ok_; }

 private:
  PatternParts *p_;
  bool ok_ = false;
};

constexpr uint32_t WITH_ATTRIBUTES =
    OS_ATTR_READONLY | OS_ATTR_HIDDEN | OS_ATTR_SYSTEM | OS_ATTR_DIRECTORY;

int listen_socket(const WBSOServer *server) {
  return server != nullptr ? server->ListenSocket : -1;
}

}  // namespace

void VltWbsoDeleteFiles(WBSOServer *server, uint32_t *group, const char *pattern, uint32_t flags) {
  if (DebugCategoryEnabled(DEBUG_CONFIGURATION))
    DebugPrint("VltWbsoDeleteFiles[%dw]: %s\n", listen_socket(server), pattern);
  PooledParts parts(server, group, pattern);
  if (!parts.ok()) return;
  OSFindData found{};
  FindSearch search(pattern, &found);
  for (bool more = search.found(); more; more = OSFindNextFile(search.handle(), &found) == 0) {
    std::string path = std::string(parts->drive) + parts->directory + found.name;
    uint32_t a = found.attributes;
    // Each flag widens the choice on its own: a file both read-only and hidden goes with
    // DELETE_READONLY alone, even without DELETE_HIDDEN.
    bool remove = (a & WITH_ATTRIBUTES) == 0;
    if ((flags & DELETE_READONLY) && (a & OS_ATTR_READONLY)) {
      if (chmod(path.c_str(), 0664) != 0)
        DebugPrint("VltWbsoDeleteFiles:  chmod on %s failed\n", path.c_str());
      remove = true;
    }
    if ((flags & DELETE_SYSTEM) && (a & OS_ATTR_SYSTEM)) remove = true;
    if ((flags & DELETE_HIDDEN) && (a & OS_ATTR_HIDDEN)) remove = true;
    if (remove && !(a & OS_ATTR_DIRECTORY)) unlink(path.c_str());
    // Names starting with a dot are not entered; without this test ".." would lead the walk up
    // into the parent and delete there.
    if ((flags & DELETE_DIRECTORIES) && (a & OS_ATTR_DIRECTORY) && found.name[0] != '.') {
      char sub[3 * OS_PATH_MAX + 8];
      int n =
          std::snprintf(sub, sizeof sub, "%s%s%s/*.*", parts->drive, parts->directory, found.name);
      // A cut-off path could name a different directory, so an overlong one is skipped.
      if (n > 0 && static_cast<size_t>(n) < sizeof sub) {
        VltWbsoDeleteFiles(server, group, sub, flags);
        rmdir(path.c_str());
      }
    }
  }
}

int VltWbsoVerifyFiles(WBSOServer *server, uint32_t *group, const char *pattern, time_t limit,
                       int result) {
  PooledParts parts(server, group, pattern);
  if (!parts.ok()) return result;
  OSFindData found{};
  FindSearch search(pattern, &found);
  // A result of 0 ends the search here and, handed back up, in the calling levels too, so one
  // newer file settles the whole walk.
  for (bool more = search.found() && result != 0; more && result != 0;
       more = OSFindNextFile(search.handle(), &found) == 0) {
    uint32_t a = found.attributes;
    // Only a directory with no other attribute is entered. The strict comparison below counts a
    // file written exactly at limit as old.
    if (a == OS_ATTR_DIRECTORY && found.name[0] != '.') {
      char sub[3 * OS_PATH_MAX + 8];
      int n =
          std::snprintf(sub, sizeof sub, "%s%s%s/*.*", parts->drive, parts->directory, found.name);
      if (n > 0 && static_cast<size_t>(n) < sizeof sub)
        result = VltWbsoVerifyFiles(server, group, sub, limit, result);
    } else if ((a & WITH_ATTRIBUTES) == 0 && static_cast<time_t>(found.write_time) > limit) {
      result = 0;
      DebugPrint("VltWbsoVerifyFiles[%dw]: %c%c%c%c%c %s%s%s %s\n", listen_socket(server),
                 (a & OS_ATTR_SYSTEM) ? 'S' : '-', (a & OS_ATTR_HIDDEN) ? 'H' : '-',
                 (a & OS_ATTR_DIRECTORY) ? 'D' : '-', (a & OS_ATTR_READONLY) ? 'R' : '-',
                 (a & OS_ATTR_ARCHIVE) ? 'A' : '-', parts->drive, parts->directory, found.name,
                 "newer");
    }
  }
  return result;
}

namespace {

const char *config_base(const WBSOServer *server) {
  return server->StartupConfig != nullptr ? server->StartupConfig->ConfigBase : "";
}

// Deletes the directory with everything in it.
void delete_cache_directory(WBSOServer *server, const char *dir) {
  std::string pattern = std::string(dir) + "/*.*";
  VltWbsoDeleteFiles(server, &server->PoolGroup, pattern.c_str(), DELETE_DIRECTORIES);
  rmdir(dir);
}

}  // namespace

void PurgeUserCache(WBSOServer *server, uint32_t user) {
  char dir[OS_PATH_MAX + 32];
  int n = std::snprintf(dir, sizeof dir, "%s/cache/USER%04X", config_base(server), user);
  if (n < 0 || static_cast<size_t>(n) + 4 >= sizeof dir) return;
  // Most sessions never cache a page (every client without a cookie gets one): one look instead
  // of a search and a removal that find nothing.
  struct stat st;
  // lstat does not follow links, so a symbolic link under this name is left alone.
  if (lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return;
  delete_cache_directory(server, dir);
}

void ExpireUserCache(WBSOServer *server, uint32_t seconds, uint32_t now) {
  // Signed arithmetic lets seconds exceed now: now 50 and seconds 100 give -50. In uint32_t this
  // would wrap to 4294967246 and make current files look old.
  time_t cutoff = static_cast<time_t>(now) - static_cast<time_t>(seconds);
  char cache[OS_PATH_MAX + 16];
  int n = std::snprintf(cache, sizeof cache, "%s/cache", config_base(server));
  if (n < 0 || static_cast<size_t>(n) + 16 >= sizeof cache) return;
  std::string users = std::string(cache) + "/USER????";
  OSFindData found{};
  FindSearch search(users.c_str(), &found);
  for (bool more = search.found(); more; more = OSFindNextFile(search.handle(), &found) == 0) {
    if (!(found.attributes & OS_ATTR_DIRECTORY)) continue;
    std::string dir = std::string(cache) + "/" + found.name;
    std::string files = dir + "/*.*";
    // 0 means a newer file exists, so the cache stays. With now 1000 and seconds 300 the cutoff is
    // 700: a file written at 701 keeps the directory, one written at 700 does not. An empty
    // directory has nothing newer and is deleted.
    if (VltWbsoVerifyFiles(server, &server->PoolGroup, files.c_str(), cutoff, 1) == 0) continue;
    delete_cache_directory(server, dir.c_str());
  }
}

}  // namespace wssvc
