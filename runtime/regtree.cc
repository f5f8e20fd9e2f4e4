// Directory chains, shell removal and copies, and small file tests of the registry tree.
#include "runtime/regtree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/fd.h"
#include "runtime/lib.h"
#include "runtime/paths.h"

namespace rt {

namespace {

// Lexically normalised path: no empty or "." components, ".." folded, no trailing '/'.
std::string normalise(const char *path) {
  // Works on the text alone, without resolving symbolic links: "/a/./b//../c/" gives "/a/c".
  bool absolute = path[0] == '/';
  std::vector<std::string> parts;
  std::string part;
  for (const char *p = path;; ++p) {
    if (*p == '/' || *p == '\0') {
      if (part == "..") {
        // A ".." above "/" is dropped, while a relative path keeps it, as in "../x".
        if (!parts.empty() && parts.back() != "..")
          parts.pop_back();
        else if (!absolute)
          parts.push_back(part);
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      part.clear();
      if (*p == '\0') break;
    } else {
      part += *p;
    }
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out.empty() ? "." : out;
}

// The registry root, or everything directly in it ("root/*", "root/**").
bool is_whole_registry(const char *path) {
  // Both sides are normalised, so extra slashes or dots in either do not hide a match.
  std::string root = normalise(suite_path(REGISTRY_ROOT).c_str());
  std::string p = normalise(path);
  if (p == root) return true;
  // Comparing with the slash included keeps a sibling such as "registry2" from matching.
  if (p.size() <= root.size() + 1 || p.compare(0, root.size() + 1, root + "/") != 0) return false;
  std::string rest = p.substr(root.size() + 1);
  return rest.find_first_not_of('*') == std::string::npos;
}

// The command's output is dropped; callers get just the return value.
int run_shell(const std::string &command) {
  char out[256];
  int len = sizeof out;
  return process_linux_cmd(command.c_str(), out, &len);
}

}  // namespace

// Makes the parents of path, and path itself when flag is 1: "/a/b/c" with flag 0 makes "/a" and
// "/a/b". The result is 0 even if a mkdir fails, so failure shows up when the path is used.
int make_dirs(const char *path, int flag) {
  std::string p(path);
  for (size_t i = 1; i < p.size(); ++i) {
    if (p[i] != '/') continue;
    mkdir(p.substr(0, i).c_str(), 0700);  // existing directories are fine
  }
  if (flag == 1) mkdir(path, 0700);
  return 0;
}

int rm_rf_path(const char *path) {
  // A request to remove the whole registry is ignored yet reported as 0.
  if (is_whole_registry(path)) return 0;
  return run_shell("/bin/rm -rf -- " + shell_quote_glob(path));
}

int remove_file(const char *path) {
  unlink(path);
  return 0;
}

int remove_dir(const char *path) { return rmdir(path); }

int copy_dir_contents(const char *from, const char *to) {
  return run_shell("/bin/cp -- " + shell_quote(from) + "/* " + shell_quote(to) + "/.");
}

int copy_file(const char *from, const char *to) {
  return run_shell("/bin/cp -- " + shell_quote(from) + " " + shell_quote(to));
}

int create_file(const char *path, const char *mode) {
  // fopen does not create missing parents. The mode decides what happens to an existing file: "w"
  // empties it, "a" keeps it.
  make_dirs(path, 0);
  return File(std::fopen(path, mode)) != nullptr ? 0 : -1;
}

int create_file_in(const char *dir, const char *name, const char *mode) {
  char path[80];
  int n = std::snprintf(path, sizeof path, "%s/%s", dir, name);
  // Directory, slash and name may take 79 characters; a longer path is refused, not cut.
  if (n < 0 || n >= static_cast<int>(sizeof path)) return -1;
  return create_file(path, mode);
}

int stat_path(const char *path, struct stat *st) {
  if (path == nullptr || path[0] == '\0' || stat(path, st) != 0) return -1;
  return 0;
}

int can_open_file(const char *path) { return File(std::fopen(path, "r")) != nullptr ? 0 : -1; }

int dir_has_entry(const char *dir, const char *name) {
  Dir d(opendir(dir));
  if (!d) return -1;
  while (struct dirent *e = readdir(d.get()))
    if (std::strcmp(e->d_name, name) == 0) return 0;
  return -1;
}

int find_file_below(const char *dir, const char *name) { return dir_has_entry(dir, name); }

// With a null buffer glibc allocates the result, which the caller must free.
char *current_dir() { return getcwd(nullptr, 0); }

// Start with *handle null and pass it back unchanged for further names. At the end the handle is
// closed and nulled, so another call would start over; a caller that stops early must close it.
// Both the end and a failed open return -1.
int next_dir_entry(const char *dir, char *name, size_t name_size, DIR **handle) {
  if (*handle == nullptr) {
    *handle = opendir(dir);
    if (*handle == nullptr) return -1;
  }
  while (struct dirent *e = readdir(*handle)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    size_t len = std::strlen(e->d_name);
    // Names that do not fit with their NUL are skipped, not cut.
    if (len >= name_size) continue;
    std::memcpy(name, e->d_name, len + 1);
    return 0;
  }
  closedir(*handle);
  *handle = nullptr;
  return -1;
}

bool is_dir_empty(const char *dir) {
  Dir d(opendir(dir));
  // A directory that cannot be opened, for instance a missing one, counts as empty.
  if (!d) return true;
  while (struct dirent *e = readdir(d.get()))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) return false;
  return true;
}

}  // namespace rt
