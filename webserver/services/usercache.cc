// User cache directories, directory creation and file lists.
#include "webserver/services/usercache.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "webserver/core/connection.h"
#include "webserver/core/files.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"
#include "webserver/services/path.h"

namespace wssvc {

namespace {

constexpr const char *TAG = "form";
constexpr mode_t CACHE_MODE = 0700;  // caches hold users' pages

// The value serves debug lines only; -1 stands for a call without a request.
int socket_of(const wscore::WBSORequest *request) { return request ? request->Socket : -1; }

// stat follows links, so a link to a directory is accepted as a directory.
bool is_directory(const char *path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates path itself (every component), for directories that are a whole path.
int build_whole(const char *dir, mode_t mode) {
  // The builder ignores whatever follows the last '/', so without the added slash the last
  // directory would be taken for a file name and not created.
  std::string p = dir;
  if (p.empty() || p.back() != '/') p += '/';
  return VltWbsoUnsafeBuildDirectoryEx(p.c_str(), 0, mode);
}

}  // namespace

int format_user_cache_root(const wscore::WBSOServer *server, uint32_t user, char *buffer,
                           size_t size) {
  if (!buffer || size == 0) return 1;
  // Cleared first, so a caller that ignores the result finds an empty text instead of old content.
  buffer[0] = '\0';
  if (!server || !server->StartupConfig) return 1;
  // The precision bounds the read to the ConfigBase array even if it holds no terminator. The user
  // is cut to 16 bits to fit four digits: user 26 gives "USER001A".
  int n =
      snprintf(buffer, size, "%.*s/cache/USER%04X/PORT%04X",
               static_cast<int>(sizeof server->StartupConfig->ConfigBase),
               server->StartupConfig->ConfigBase, user & 0xFFFF, server->Port & wscore::PORT_MASK);
  // A cut path would name some other directory, so it is erased.
  if (n < 0 || static_cast<size_t>(n) >= size) {
    buffer[0] = '\0';
    return 1;
  }
  return 0;
}

uint32_t request_user_id(const wscore::WBSORequest *) {
  // The session layer ties a request to its user; until it does every request is user 0.
  return 0;
}

int GetUserCacheRoot(const wscore::WBSORequest *request, char *buffer, size_t size) {
  if (!request) return 1;
  return format_user_cache_root(request->Server, request_user_id(request), buffer, size);
}

int BuildUserCacheRoot(const wscore::WBSORequest *request, char *buffer, size_t size) {
  if (GetUserCacheRoot(request, buffer, size) != 0) return 1;
  size_t n = strlen(buffer);
  // Both the '/' and the terminator must fit behind the n characters already there.
  if (n + 1 >= size) return 1;
  buffer[n] = '/';
  buffer[n + 1] = '\0';
  // Held during the whole walk. The builder called below takes no lock itself;
  // VltWbsoBuildDirectory would enter the same section a second time.
  wscore::SectionLock lock(wscore::CS_DIRECTORY, TAG, __LINE__);
  return build_whole(buffer, CACHE_MODE);
}

int CreateUserCacheDirectory(const wscore::WBSORequest *request, const char *extension_name,
                             char *buffer, size_t size) {
  if (GetUserCacheRoot(request, buffer, size) != 0) return 1;
  std::string dir = buffer;
  // Without an extension name the result is the user's cache root itself, with its '/'.
  if (extension_name && extension_name[0]) {
    if (extension_name[0] != '/') dir += '/';
    dir += extension_name;
  }
  if (dir.back() != '/') dir += '/';
  // Any ".." is refused, even inside a name such as "a..b", so the extension name cannot lead out
  // of the user's cache. The size test leaves room for the terminator.
  if (dir.size() >= size || dir.find("..") != std::string::npos) {
    buffer[0] = '\0';
    return 1;
  }
  snprintf(buffer, size, "%s", dir.c_str());
  wscore::SectionLock lock(wscore::CS_DIRECTORY, TAG, __LINE__);
  return build_whole(buffer, CACHE_MODE);
}

// For "/a/./b/f.txt" the walk tests and, where needed, creates "/a" and then "/a/b"; "f.txt" lies
// behind the last '/' and is left alone. A failure midway leaves the directories made so far.
int VltWbsoUnsafeBuildDirectoryEx(const char *path, int trace, mode_t mode) {
  if (!path || !path[0]) return 1;
  std::string p = path;
  ConvertBackslashes(p.data());
  size_t last = p.rfind('/');
  if (last == std::string::npos) return 0;  // a bare file name: nothing to create
  // Paths are taken from the root, as a walk that began by entering "/" would take them.
  std::string prefix;
  size_t i = 0;
  while (i <= last) {
    // Always finds one, because the loop runs only while i is not past the last '/'.
    size_t slash = p.find('/', i);
    std::string part = p.substr(i, slash - i);
    i = slash + 1;
    // Doubled slashes, the leading slash and "." add nothing to the prefix.
    if (part.empty() || part == ".") continue;
    prefix += '/';
    prefix += part;
    // An existing directory keeps its mode; mode applies only to those created here.
    if (is_directory(prefix.c_str())) continue;
    if (trace)
      SERVER_TRACE(wscore::DEBUG_ISAPI, "%s: _mkdir '%s'\n", "VltWbsoUnsafeBuildDirectoryEx",
                   prefix.c_str());
    // EEXIST is no failure: another process may have created the directory since the test above.
    // The check that follows makes sure that what exists there is a directory and not a file.
    if (wscore::OSCreateDirectory(prefix.c_str(), mode) != 0 && errno != EEXIST) return 1;
    if (!is_directory(prefix.c_str())) return 1;
  }
  return 0;
}

// Takes no lock, so the caller must hold the directory section if others may be creating
// directories.
int VltWbsoUnsafeBuildDirectory(const char *path) { return VltWbsoUnsafeBuildDirectoryEx(path, 1); }

int VltWbsoBuildDirectory(const char *path) {
  wscore::SectionLock lock(wscore::CS_DIRECTORY, TAG, __LINE__);
  return VltWbsoUnsafeBuildDirectory(path);
}

char *ConvertBackslashes(char *text) {
  if (!text) return text;
  for (char *c = text; *c; c++)
    if (*c == '\\') *c = '/';
  return text;
}

int StripSuffix(char *text, const char *suffix) {
  if (!text || !suffix) return 0;
  size_t n = strlen(text), s = strlen(suffix);
  // The text must be longer than the suffix, so the result is never empty: with ".htm", "page.HTM"
  // becomes "page" but ".htm" stays as it is.
  if (n <= s || strcasecmp(text + n - s, suffix) != 0) return 0;
  text[n - s] = '\0';
  return 1;
}

// The list works as a stack with the newest file first. Results 1 and -1 leave a node that the
// caller must pop later; after 0 there is none, and a pop would remove an earlier entry.
int VltWbsoPushFileName(const wscore::WBSORequest *request, FileListNode **list, const char *path,
                        int keep_missing) {
  if (!list || !path) return 0;
  size_t len = strlen(path);
  for (FileListNode *n = *list; n; n = n->next)
    if (strlen(n->path) == len && strcasecmp(n->path, path) == 0) return 0;
  // Refused before anything is allocated; this also guarantees that the plain copy of path below
  // fits.
  if (len >= sizeof FileListNode::path) return 0;
  auto *node = new FileListNode{};
  size_t hs = sizeof node->host, ds = sizeof node->directory, ns = sizeof node->name,
         es = sizeof node->extension;
  (void)OSSplitPath(path, node->host, &hs, node->directory, &ds, node->name, &ns, node->extension,
                    &es);
  size_t ps = sizeof node->path;
  // If the parts cannot be joined again, the path is taken as it was given.
  if (OSMakePath(node->path, &ps, node->host, node->directory, node->name, node->extension) != 1)
    snprintf(node->path, sizeof node->path, "%s", path);
  ConvertBackslashes(node->path);
  // Taken from the final spelling of the path, so status and path belong together.
  node->stat_result = stat(node->path, &node->status);
  const char *what = node->stat_result == 0 ? "exists"
                     : keep_missing         ? "does not exist"
                                            : "not pushed";
  SERVER_TRACE(wscore::DEBUG_FORM, "%s[%d]: %16lX '%s' %s\n", "VltWbsoPushFileName",
               socket_of(request), reinterpret_cast<unsigned long>(list), node->path, what);
  // The node is not linked yet, so deleting it leaves the list unchanged.
  if (node->stat_result != 0 && !keep_missing) {
    delete node;
    return 0;
  }
  node->next = *list;
  *list = node;
  return node->stat_result == 0 ? 1 : -1;
}

void VltWbsoPopFileName(const wscore::WBSORequest *request, FileListNode **list) {
  if (!list || !*list) {
    SERVER_TRACE(wscore::DEBUG_FORM, "%s[%d]: %16lX '%s'\n", "VltWbsoPopFileName",
                 socket_of(request), reinterpret_cast<unsigned long>(list), "no filename");
    return;
  }
  // The list must move on to the next node before the old head is deleted.
  FileListNode *head = *list;
  *list = head->next;
  delete head;
  // Shows the path that is now on top, not the one just removed.
  SERVER_TRACE(wscore::DEBUG_FORM, "%s[%d]: %16lX '%s'\n", "VltWbsoPopFileName", socket_of(request),
               reinterpret_cast<unsigned long>(list), *list ? (*list)->path : "top of stack");
}

}  // namespace wssvc
