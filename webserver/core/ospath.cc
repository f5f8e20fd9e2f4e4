/*
 * Gives the server its path and text helpers: fixed and current directories, joining and checking
 * paths under a root, splitting and completing file names, and case-blind comparison. Most results
 * go into buffers the caller owns, and copy_out cuts text that does not fit. OSJoinUnderRoot works
 * on spelling alone, whereas OSPathInsideRoot asks the file system, so a joined path still has to
 * pass the second check before it counts as inside the root. The functions keep no state of their
 * own, but the current directory they read and set belongs to the whole process.
 */
#include "webserver/core/ospath.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/paths.h"

namespace wscore {

static char *copy_out(char *buffer, size_t length, const std::string &text) {
  if (buffer != nullptr && length > 0) std::snprintf(buffer, length, "%s", text.c_str());
  return buffer;
}

char *OSGetWbemDirectory(char *buffer, size_t length) {
  return copy_out(buffer, length, rt::suite_path(WBEM_DIRECTORY));
}

char *OSGetWbemDirectoryFor(const char * /*server_name*/, char *buffer, size_t length) {
  return OSGetWbemDirectory(buffer, length);
}

char *OSGetWindowsDirectory(char *buffer) {
  // The buffer needs room for two bytes; no size is passed to check it.
  buffer[0] = '/';
  buffer[1] = '\0';
  return buffer;
}

char *OSGetCurrentDirectory(char *buffer, size_t length) {
  if (getcwd(buffer, length) == nullptr && length > 0) buffer[0] = '\0';
  return buffer;
}

int OSSetCurrentDirectory(const char *path) { return chdir(path); }

bool OSJoinUnderRoot(const char *root, const char *path, char *out, size_t size) {
  if (root == nullptr || path == nullptr || path[0] != '/') return false;
  // Trailing slashes of the root are dropped because path brings its own: "/srv/www/" and
  // "/a.html" give "/srv/www/a.html". When the result does not fit, out holds a cut path and the
  // function returns false.
  size_t n = strlen(root);
  while (n > 0 && root[n - 1] == '/') n--;
  int written = snprintf(out, size, "%.*s%s", static_cast<int>(n), root, path);
  return written >= 0 && static_cast<size_t>(written) < size;
}

namespace {

bool has_dot_dot_segment(const char *path) {
  // Only a whole segment counts: "/a/../b" matches, "/a..b" does not.
  for (const char *p = path; (p = strstr(p, "..")) != nullptr; p += 2)
    if ((p == path || p[-1] == '/') && (p[2] == '\0' || p[2] == '/')) return true;
  return false;
}

// Below base (already resolved) on a '/' boundary, or base itself.
bool below(const std::string &base, const std::string &path) {
  // The root directory needs its own case, because the boundary test below would look for a second
  // slash. That test keeps "/srv/www2" out of "/srv/www".
  if (base == "/") return path[0] == '/';
  return path.compare(0, base.size(), base) == 0 &&
         (path.size() == base.size() || path[base.size()] == '/');
}

}  // namespace

bool OSPathInsideRoot(const char *root, const char *path) {
  char *base = realpath(root, nullptr);
  if (base == nullptr) return false;
  std::string resolved_root = base;
  free(base);
  // An existing path is compared after its links and dots are resolved, so a link that leads out
  // of the root is refused.
  if (char *real = realpath(path, nullptr)) {
    bool inside = below(resolved_root, real);
    free(real);
    return inside;
  }
  // A path that cannot be resolved is judged by its text, where a ".." segment could climb out
  // unnoticed.
  if (has_dot_dot_segment(path)) return false;
  std::string spelled = root;  // a missing file is judged by the root as it was written
  while (spelled.size() > 1 && spelled.back() == '/') spelled.pop_back();
  return below(spelled, path) || below(resolved_root, path);
}

char *OSBackslashToSlash(char *path) {
  if (path != nullptr)
    for (char *c = path; *c != '\0'; c++)
      if (*c == '\\') *c = '/';
  return path;
}

void OSSplitFileName(const char *path, char *directory, size_t directory_size, char *name,
                     size_t name_size) {
  const char *slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    copy_out(directory, directory_size, ".");
    copy_out(name, name_size, path);
  } else {
    copy_out(directory, directory_size, std::string(path, static_cast<size_t>(slash - path)));
    copy_out(name, name_size, slash + 1);
  }
}

char *OSFullPath(char *buffer, size_t size, const char *path) {
  std::string out;
  if (path[0] == '/') {
    out = path;
  } else {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return nullptr;
    std::string dir(cwd);
    const char *rest = path;
    for (;;) {
      if (std::strncmp(rest, "./", 2) == 0) {
        rest += 2;
      } else if (std::strncmp(rest, "../", 3) == 0) {
        size_t slash = dir.rfind('/');
        // Going up from "/srv" or from "/" leaves "/", so dir never becomes empty. From "/srv/a",
        // the path "../b" gives "/srv/b". Only leading dot segments are handled; later ones stay
        // in the result.
        dir.erase(slash == 0 || slash == std::string::npos ? 1 : slash);
        rest += 3;
      } else {
        break;
      }
    }
    out = dir == "/" ? "/" + std::string(rest) : dir + "/" + rest;
  }
  if (out.size() >= size) return nullptr;
  return copy_out(buffer, size, out);
}

int OSCaseInsensitiveFileNames() { return 1; }

int OSStrnicmp(const char *a, const char *b, int n) {
  for (int i = 0; i < n; i++) {
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca == '\0' || cb == '\0') {
      if (ca == cb) return 0;
      // When one string ends first, the result is the difference of the full lengths: "ab" against
      // "abcd" gives -2.
      return static_cast<int>(std::strlen(a)) - static_cast<int>(std::strlen(b));
    }
    if (ca != cb) return ca - cb;
  }
  return 0;
}

int OSStricmp(const char *a, const char *b) {
  size_t la = std::strlen(a), lb = std::strlen(b);
  // One more than the longer length makes the loop reach a terminator, so "ab" and "abc" differ.
  return OSStrnicmp(a, b, static_cast<int>((la > lb ? la : lb) + 1));
}

char *OSStrlwr(char *text) {
  for (char *c = text; *c != '\0'; c++)
    *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  return text;
}

char *OSStrupr(char *text) {
  for (char *c = text; *c != '\0'; c++)
    *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  return text;
}

void StripFirstListItem(char *text) {
  if (text == nullptr) return;
  char *semi = std::strchr(text, ';');
  // "a;b;c" becomes "b;c", and a last item without a semicolon leaves an empty string. The ranges
  // overlap, hence memmove.
  if (semi == nullptr)
    text[0] = '\0';
  else
    std::memmove(text, semi + 1, std::strlen(semi + 1) + 1);
}

const char *OSGetDefaultLanguage() {
  const char *lang = std::getenv("LANG");
  return lang != nullptr && OSStrnicmp(lang, "jp", 2) == 0 ? "jpn" : "ENG";
}

}  // namespace wscore
