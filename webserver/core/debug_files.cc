// Debug files: created once per process, named by a unique id, removed after eight hours.
#include "webserver/core/debug_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "runtime/paths.h"
#include "webserver/core/connection.h"
#include "webserver/core/deps_pending.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"
#include "webserver/core/startup_config.h"

namespace wscore {

namespace {

constexpr const char *DEFAULT_BASE = "/var/spool/veltra/wbem";
constexpr time_t DEBUG_FILE_AGE = 28800;  // eight hours
constexpr size_t PATH_MAX_TEXT = 260;

std::mutex path_lock;  // guards debug_path; never held while the debug output runs
char debug_path[PATH_MAX_TEXT];

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void make_parents(const std::string &path) {
  for (size_t i = 1; i < path.size(); i++) {
    if (path[i] != '/') continue;
    std::string dir = path.substr(0, i);
    if (!exists(dir)) OSCreateDirectory(dir.c_str());
  }
}

// Creates <default base>/cache/<unique id>.bug exclusively; "" when no file could be made.
std::string create_debug_file(const std::string &base) {
  for (int attempt = 0; attempt < 100; attempt++) {
    char id[16];
    CreateUniqueId(id);
    std::string path = base + "/cache/" + id + ".bug";
    if (path.size() >= PATH_MAX_TEXT) return "";
    make_parents(path);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0664);
    int e = errno;
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
      e = errno;
      close(fd);
      fd = -1;
    }
    if (fd < 0) {
      printf("%s file in use %s", path.c_str(), ctime_now().c_str());
      if (e != EEXIST && e != EWOULDBLOCK) return "";  // no point drawing another name
      continue;
    }
    char line[PATH_MAX_TEXT + 80];
    int n = snprintf(line, sizeof line, "VltWbsoOpenDebugFile: %s opened at %s", path.c_str(),
                     ctime_now().c_str());
    if (n > 0 && static_cast<size_t>(n) < sizeof line) {
      if (write(fd, line, static_cast<size_t>(n)) < 0) {
        // The file exists and names the process's debug output either way.
      }
      fputs(line, stdout);
      fflush(stdout);
    }
    OSSleep(0);
    close(fd);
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
    bool cut = n > 0 && line[n - 1] != '\n' && !feof(f);
    while (n > 0 && isspace(static_cast<unsigned char>(line[n - 1]))) line[--n] = '\0';
    if (cut) {  // an over-long line: drop its rest
      int c;
      while ((c = fgetc(f)) != EOF && c != '\n') {
      }
    }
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
  SRV_TRACE(DBG_CONFIGURATION, "%s[%dw]: %s\n", "DeleteOldDebugFiles", server->ListenSocket,
            pattern.c_str());
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  time_t now = time(nullptr);
  while (struct dirent *e = readdir(d)) {
    if (fnmatch("*.bug", e->d_name, FNM_PATHNAME | FNM_PERIOD) != 0) continue;
    std::string path = dir + "/" + e->d_name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    bool is_dir = S_ISDIR(st.st_mode);
    bool newer = now - st.st_mtime <= DEBUG_FILE_AGE;
    SRV_TRACE(DBG_CONFIGURATION, "%s[%dw]: %c%c%c%c%c %s %s\n", "DeleteOldDebugFiles",
              server->ListenSocket, '-', '-', is_dir ? 'D' : '-', '-', '-', e->d_name,
              newer ? " newer" : "");
    if (!newer && !is_dir) unlink(path.c_str());
  }
  closedir(d);
}

}  // namespace wscore
