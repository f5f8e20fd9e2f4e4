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
  buffer[0] = '/';
  buffer[1] = '\0';
  return buffer;
}

char *OSGetCurrentDirectory(char *buffer, size_t length) {
  if (getcwd(buffer, length) == nullptr && length > 0) buffer[0] = '\0';
  return buffer;
}

int OSSetCurrentDirectory(const char *path) { return chdir(path); }

char *OSBackslashToSlash(char *path) {
  if (path != nullptr)
    for (char *c = path; *c != '\0'; c++)
      if (*c == '\\') *c = '/';
  return path;
}

void OSSplitFileName(const char *path, char *directory, size_t directory_size, char *name, size_t name_size) {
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
      return static_cast<int>(std::strlen(a)) - static_cast<int>(std::strlen(b));
    }
    if (ca != cb) return ca - cb;
  }
  return 0;
}

int OSStricmp(const char *a, const char *b) {
  size_t la = std::strlen(a), lb = std::strlen(b);
  return OSStrnicmp(a, b, static_cast<int>((la > lb ? la : lb) + 1));
}

char *OSStrlwr(char *text) {
  for (char *c = text; *c != '\0'; c++) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  return text;
}

char *OSStrupr(char *text) {
  for (char *c = text; *c != '\0'; c++) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  return text;
}

void StripFirstListItem(char *text) {
  if (text == nullptr) return;
  char *semi = std::strchr(text, ';');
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
