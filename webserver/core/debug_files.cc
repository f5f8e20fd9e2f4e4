// Debug files: created once per process, named by a unique id, removed after eight hours.
#include "webserver/core/debug_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "runtime/fd.h"
#include "runtime/paths.h"
#include "webserver/core/connection.h"
#include "webserver/core/debug.h"
#include "webserver/core/directories.h"
#include "webserver/core/files.h"
#include "webserver/core/findfile.h"
#include "webserver/core/ident.h"
#include "webserver/core/ospath.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"
#include "webserver/core/thread.h"

namespace wscore {

namespace {

// Gives the process at most one debug file and clears away old ones. VltWbsoOpenDebugFile weighs
// the start-up record against the form files CheckDebugForm looks for, makes the file, publishes
// its path in debug_path, and only then starts the debug output and applies debug.ini.
// GetDebugFileName takes the same road on demand when no path is set yet. DeleteOldDebugFiles
// works apart from this state: it goes by the names and write times in the cache directory of the
// server's ConfigBase.
constexpr const char *DEFAULT_BASE = "/var/spool/veltra/wbem";
constexpr uint32_t DEBUG_FILE_AGE = 28800;  // eight hours
constexpr size_t PATH_MAX_TEXT = 260;

std::mutex path_lock;  // guards debug_path; never held while the debug output runs
char debug_path[PATH_MAX_TEXT];

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Creates <default base>/cache/<unique id>.bug exclusively; "" when no file could be made.
std::string create_debug_file(const std::string &base) {
  constexpr int ATTEMPTS = 100;  // ids differ by a counter; a stuck directory must not spin
  for (int attempt = 0; attempt < ATTEMPTS; attempt++) {
    char id[16];
    CreateUniqueId(id);
    std::string path = base + "/cache/" + id + ".bug";
    // A longer path would be cut when copied into debug_path, which would then name another file,
    // so none is made.
    if (path.size() >= PATH_MAX_TEXT) return "";
    CreateParentDirectories(path.c_str());
    rt::Fd fd(
        OSOpenLockedFile(path.c_str(), OS_O_CREAT | OS_O_EXCL | OS_O_TRUNC, OS_LOCK_WRITE, 0664));
    if (fd.get() < 0) {
      // Saved at once, because printf and ctime_now may overwrite errno before it is tested.
      int e = errno;
      printf("%s file in use %s", path.c_str(), ctime_now().c_str());
      // These four errors count as a name that is taken or locked, so the loop goes on with a
      // fresh id. Other errors would come back with each id, so they end the search.
      if (e != EEXIST && e != EWOULDBLOCK && e != EAGAIN && e != EACCES) return "";
      continue;
    }
    // With the longest path, 259 characters, and 33 of fixed text, 47 characters of the 339 usable
    // ones are left for the time.
    char line[PATH_MAX_TEXT + 80];
    int n = snprintf(line, sizeof line, "VltWbsoOpenDebugFile: %s opened at %s", path.c_str(),
                     ctime_now().c_str());
    if (n > 0 && static_cast<size_t>(n) < sizeof line) {
      if (!rt::write_all(fd.get(), line, static_cast<size_t>(n))) {
        // The file exists and names the process's debug output either way.
      }
      fputs(line, stdout);
      fflush(stdout);
    }
    return path;
  }
  return "";
}

}  // namespace

int CheckDebugForm(char *buffer, size_t length) {
  std::string base = rt::suite_path(DEFAULT_BASE);
  if (buffer && length > 0) snprintf(buffer, length, "%s", base.c_str());
  return exists(base + "/homepage/debug.frm") || exists(base + "/homepage/debug.zip") ? 1 : 0;
}

const char *debug_file_path() {
  std::lock_guard<std::mutex> g(path_lock);
  return debug_path;
}

void VltWbsoOpenDebugFile(WBSOStartupConfig *config) {
  std::string base = rt::suite_path(DEFAULT_BASE);
  bool debug_mode = CheckDebugForm(nullptr, 0) != 0;
  bool console = false;
  bool create = false;
  if (config) {
    if (config->DebugOptions[0] == '\0' && debug_mode)
      snprintf(config->DebugOptions, sizeof config->DebugOptions, "<i>");
    if (config->DebugOptions[0] != '\0') {
      console = true;
      // Text without a leading '<', or "<x>", leaves the console on; "<i>" or "<xi>" turns it off.
      // Letters after the '>' are not looked at.
      if (config->DebugOptions[0] == '<') {
        for (const char *p = config->DebugOptions + 1; *p && *p != '>'; p++)
          if (*p == 'i') console = false;
      }
      create = true;
    }
  } else {
    create = debug_mode;
  }
  std::string path;
  {
    // Held over both the test and the creation, so two threads arriving together cannot each make
    // a file; the second one finds the path set and returns.
    std::lock_guard<std::mutex> g(path_lock);
    if (debug_path[0] != '\0' || !create) return;
    path = create_debug_file(base);
    if (path.empty()) return;
    snprintf(debug_path, sizeof debug_path, "%s", path.c_str());
  }
  DebugOpen(nullptr, path.c_str(), console ? 1 : -1);
  RunDebugIni(base.c_str());
}

void RunDebugIni(const char *base) {
  std::string path = std::string(base) + "/homepage/debug.ini";
  FILE *f = fopen(path.c_str(), "re");
  if (!f) return;
  char line[82];
  while (fgets(line, sizeof line, f)) {
    size_t n = strlen(line);
    // Must be worked out before the trimming below, which removes the newline it looks for. A last
    // line without a newline is complete, hence the feof test.
    bool cut = n > 0 && line[n - 1] != '\n' && !feof(f);
    while (n > 0 && isspace(static_cast<unsigned char>(line[n - 1]))) line[--n] = '\0';
    if (cut) {  // an over-long line: drop its rest
      int c;
      while ((c = fgetc(f)) != EOF && c != '\n') {
      }
    }
    // Only the first 19 characters are compared, so text after the keyword is ignored.
    if (strncasecmp(line, "EnablePrinterOutput", 19) == 0)
      DebugEnablePrinter();
    else
      DebugToggleCategory(line);
  }
  DebugShowCategories();
  DebugPrint("RunDebugIni\n");
  fclose(f);
}

void GetDebugFileName(WBSORequest *request, char *buffer, size_t length) {
  if (debug_file_path()[0] == '\0' && request && request->Server)
    VltWbsoOpenDebugFile(request->Server->StartupConfig);
  if (buffer && length > 0) snprintf(buffer, length, "%s", debug_file_path());
}

void DeleteOldDebugFiles(WBSOServer *server) {
  std::string dir = std::string(server->StartupConfig->ConfigBase) + "/cache";
  std::string pattern = dir + "/*.bug";
  SERVER_TRACE(DEBUG_CONFIGURATION, "%s[%dw]: %s\n", "DeleteOldDebugFiles", server->ListenSocket,
               pattern.c_str());
  OSFindData found{};
  FindSearch search(pattern.c_str(), &found);
  if (!search.found()) return;
  // With now at 100000, a file written at 71200 is exactly 28800 seconds old and stays, while one
  // written at 71199 is deleted.
  uint32_t now = static_cast<uint32_t>(time(nullptr));
  do {
    uint32_t a = found.attributes;
    // Signed: a file stamped a moment ahead of time() is new, not eight hours old.
    bool newer = static_cast<int64_t>(now) - static_cast<int64_t>(found.write_time) <=
                 static_cast<int64_t>(DEBUG_FILE_AGE);
    SERVER_TRACE(DEBUG_CONFIGURATION, "%s[%dw]: %c%c%c%c%c %s %s\n", "DeleteOldDebugFiles",
                 server->ListenSocket, a & OS_ATTR_SYSTEM ? 'S' : '-',
                 a & OS_ATTR_HIDDEN ? 'H' : '-', a & OS_ATTR_DIRECTORY ? 'D' : '-',
                 a & OS_ATTR_READONLY ? 'R' : '-', a & OS_ATTR_ARCHIVE ? 'A' : '-', found.name,
                 newer ? " newer" : "");
    // The result is ignored: a file that cannot be removed does not stop the loop and is simply
    // met again by the next call.
    if (!newer && !(a & OS_ATTR_DIRECTORY)) unlink((dir + "/" + found.name).c_str());
  } while (OSFindNextFile(search.handle(), &found) == 0);
}

}  // namespace wscore
