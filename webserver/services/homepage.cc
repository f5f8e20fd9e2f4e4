/*
 * Decides at start-up which of a site's own page copies give way to the extension's files, and
 * records those copies in a linked list on the server. Each configured entry becomes a source and
 * a target path, the source pattern is expanded, and each file found is judged by its flags, its
 * modification time and, if asked, the document version inside it. Nothing is copied or deleted;
 * the list entry, holding the site copy's path and its time, is the whole result. CS_DIRECTORY is
 * held while versions are read and CS_SERVER while an entry is linked in.
 */
#include "webserver/services/homepage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/fd.h"
#include "webserver/core/debug.h"
#include "webserver/core/findfile.h"
#include "webserver/core/ospath.h"
#include "webserver/core/pool.h"
#include "webserver/core/pool_string.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"
#include "webserver/services/formsearch.h"
#include "webserver/services/ini_files.h"

namespace wssvc {

namespace {

constexpr const char *TAG = "homepage";
// This is both the buffer's size and the limit of the search. A mark further into the file is not
// seen, and the file then counts as version 0.0.
constexpr size_t VERSION_READ = 8192;
constexpr char VERSION_MARK[] = "<!DOCVERSION";

struct DocVersion {
  int major = 0, minor = 0;
};

// The document version in text (NUL-terminated), 0.0 without the mark.
DocVersion find_version(const char *text) {
  DocVersion v;
  const size_t mark = sizeof VERSION_MARK - 1;
  // The first mark decides. If no quoted number pair follows it, the version stays 0.0 and later
  // marks are not tried.
  for (const char *p = text; *p; p++) {
    if (wscore::OSStrnicmp(p, VERSION_MARK, static_cast<int>(mark)) != 0) continue;
    const char *q = p + mark;
    while (*q == ' ' || *q == '\t' || *q == '\r' || *q == '\n') q++;
    int major, minor;
    // Both numbers must be read before either is taken. They are compared as integers, so "2.10"
    // ranks above "2.9".
    if (sscanf(q, "\"%d.%d\"", &major, &minor) == 2) v = {major, minor};
    break;
  }
  return v;
}

// Reads at most the buffer's size of the file; the last byte read becomes the terminator.
DocVersion read_version(int fd, char *buffer) {
  ssize_t n = read(fd, buffer, VERSION_READ);
  if (n <= 0) return {};
  buffer[n - 1] = '\0';
  return find_version(buffer);
}

// On failure *mtime is left alone, so the caller's initial 0 remains and stands for a missing
// file.
bool modification_time(const char *path, int32_t *mtime) {
  struct stat st {};
  if (stat(path, &st) != 0) return false;
  *mtime = static_cast<int32_t>(st.st_mtime);
  return true;
}

}  // namespace

int CheckHomePageVersion(uint32_t *root, uint32_t *group, const char *source, const char *target,
                         int when_equal) {
  SERVER_TRACE(wscore::DEBUG_STARTUP, "%s: '%s' to '%s'\n", "CheckHomePageVersion", source, target);
  // One buffer serves both files in turn, which works because read_version returns plain numbers
  // and keeps no pointer into it. If it cannot be allocated, the source does not supersede.
  auto *buffer =
      static_cast<char *>(wscore::VltWbsoCallocMemory(root, group, 1, VERSION_READ, TAG, __LINE__));
  if (!buffer) return 0;
  int result = 0;
  {
    wscore::SectionLock lock(wscore::CS_DIRECTORY, TAG, __LINE__);
    rt::Fd src(open(source, O_RDONLY | O_CLOEXEC));
    rt::Fd tgt(open(target, O_RDONLY | O_CLOEXEC));
    if (src.get() >= 0 && tgt.get() >= 0) {
      DocVersion s = read_version(src.get(), buffer);
      DocVersion t = read_version(tgt.get(), buffer);
      // The minor number counts only between equal majors: 3.0 beats 2.9, and 2.4 loses to 2.5.
      if (s.major > t.major || (s.major == t.major && s.minor > t.minor))
        result = 1;
      else if (s.major == t.major && s.minor == t.minor)
        result = when_equal;
    } else if (src.get() >= 0) {
      // Only the source could be opened. When the source itself cannot be opened, the result stays
      // 0.
      result = 1;
    }
  }
  wscore::VltWbsoFreeMemory(buffer, TAG, __LINE__);
  SERVER_TRACE(wscore::DEBUG_STARTUP, "%s: '%s' %snewer version\n", "CheckHomePageVersion", source,
               result ? "" : "not ");
  return result;
}

void AddHomePageEntry(wscore::WBSOServer *server, const char *path, int32_t value) {
  // A value of 0 is the time of a site copy that does not exist, so there is nothing to supersede.
  if (value == 0) return;
  auto *e = static_cast<HomePageEntry *>(wscore::VltWbsoCallocMemory(
      &server->PoolRoot, &server->PoolGroup, 1, sizeof(HomePageEntry), TAG, __LINE__));
  if (!e) return;
  e->path = wscore::DuplicatePoolString(&server->PoolRoot, &server->PoolGroup, path, TAG, __LINE__);
  if (!e->path) {
    // The entry is not linked yet, so it is released here when its path cannot be duplicated.
    wscore::VltWbsoFreeMemory(e, TAG, __LINE__);
    return;
  }
  e->length = static_cast<uint32_t>(strlen(path));
  e->recorded = value;
  // The entry is filled in before the lock is taken, so the list never holds a half-built one and
  // the lock covers just the two pointer writes.
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  e->next = static_cast<HomePageEntry *>(server->HomePageEntries);
  server->HomePageEntries = e;
}

void ExamineHomePageFile(wscore::WBSOServer *server, const char *source, const char *target,
                         uint32_t flags) {
  // A pattern names its files in the source's directory; each is compared with the site copy
  // of the same name in the target's directory.
  const char *source_slash = strrchr(source, '/');
  const char *target_slash = strrchr(target, '/');
  std::string source_dir(source, source_slash ? source_slash - source + 1 : 0);
  std::string target_dir(target, target_slash ? target_slash - target + 1 : 0);
  wscore::OSFindData found{};
  wscore::FindSearch search(source, &found);
  for (bool more = search.found(); more;
       more = wscore::OSFindNextFile(search.handle(), &found) == 0) {
    if (found.attributes & wscore::OS_ATTR_DIRECTORY) continue;
    std::string from = source_dir + found.name;
    std::string to = target_dir + found.name;
    int32_t target_time = 0;
    bool exists = modification_time(to.c_str(), &target_time);
    // A missing site copy also sets this, which skips the version check; its time of 0 then makes
    // AddHomePageEntry ignore it.
    int supersede = !exists || (flags & HOMEPAGE_COPY_ALWAYS) ? 1 : 0;
    int newer = 0;
    if (exists && target_time < static_cast<int32_t>(found.write_time)) {
      newer = 1;
      if (flags & HOMEPAGE_COPY_NEWER) supersede = 1;
    }
    // Versions are read only when the cheaper tests have not decided. The newer flag is passed as
    // the result for equal versions, so with 1.2 on both sides the later modification time wins,
    // while a higher version in the site copy keeps it in use.
    if (!supersede && (flags & HOMEPAGE_COPY_VERSION))
      supersede = CheckHomePageVersion(&server->PoolRoot, &server->PoolGroup, from.c_str(),
                                       to.c_str(), newer);
    if (supersede)
      AddHomePageEntry(server, to.c_str(), target_time);
    else
      SERVER_TRACE(wscore::DEBUG_STARTUP, "%s: %s exists\n", "ExamineHomePageFile", to.c_str());
  }
}

void CheckHomePageFiles(wscore::WBSOServer *server) {
  const wscore::WBSOStartupConfig *cfg = server->StartupConfig;
  const char *cursor = nullptr;
  size_t length = 0;
  char file[wscore::OS_PATH_MAX];
  uint32_t flags = 0;
  for (;;) {
    const char *line = GetHomePageFile(server, &cursor, &length, file, sizeof file, &flags);
    // A section header ends the list as a non-null line of length 0, so testing the pointer alone
    // would not be enough.
    if (!line || length == 0 || file[0] == '\0') break;
    char source[2 * wscore::OS_PATH_MAX + 2], target[2 * wscore::OS_PATH_MAX + 12];
    int a = snprintf(source, sizeof source, "%s/%s", cfg->ExtensionBase, file);
    int b = snprintf(target, sizeof target, "%s/homepage/%s", cfg->ConfigBase, file);
    // An entry whose path would be cut is skipped, since a shortened path could name another file.
    // The cursor has already moved on, so the loop goes to the next entry.
    if (a < 0 || b < 0 || static_cast<size_t>(a) >= sizeof source ||
        static_cast<size_t>(b) >= sizeof target)
      continue;
    ExamineHomePageFile(server, source, target, flags);
  }
}

}  // namespace wssvc
