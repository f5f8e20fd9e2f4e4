// Per-user page caches, directory creation without changing directory, and the per-request
// file lists (the render stack that guards recursion).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

namespace wscore {
struct WBSOServer;
struct WBSORequest;
}  // namespace wscore

namespace wssvc {

// "<ConfigBase>/cache/USER%04X/PORT%04X" into buffer; 0, or 1 when it did not fit.
int format_user_cache_root(const wscore::WBSOServer *server, uint32_t user, char *buffer,
                           size_t size);

// The request's user, as the session layer identified it (0 before that).
uint32_t request_user_id(const wscore::WBSORequest *request);

// The user cache root of the request, with (Build) and without (Get) a trailing '/'; Build also
// creates it. CreateUserCacheDirectory writes the root, the extension name and '/' (unless the
// text ends with '/' already) and creates it. 0, or 1 when the text did not fit or the
// directory could not be made.
int GetUserCacheRoot(const wscore::WBSORequest *request, char *buffer, size_t size);
int BuildUserCacheRoot(const wscore::WBSORequest *request, char *buffer, size_t size);
int CreateUserCacheDirectory(const wscore::WBSORequest *request, const char *extension_name,
                             char *buffer, size_t size);

// Creates every directory of path's directory part (the text up to its last '/'), walking
// absolute prefixes from the root: nothing changes the working directory. The last part (a file
// name) is not created. 0 when the directory exists at the end. Directories get mode.
int VltWbsoUnsafeBuildDirectoryEx(const char *path, int trace, mode_t mode = 0775);
int VltWbsoUnsafeBuildDirectory(const char *path);
// The same under critical section 3.
int VltWbsoBuildDirectory(const char *path);

// Every '\' becomes '/' in place; text.
char *ConvertBackslashes(char *text);
// 1 when text ends with suffix (ignoring case) and the suffix was cut off, else 0.
int StripSuffix(char *text, const char *suffix);

// One file of a list: its path, the path's parts and its status when pushed.
struct FileListNode {
  FileListNode *next;
  char path[260];
  char host[260];
  char directory[260];
  char name[260];
  char extension[260];
  struct stat status;
  int32_t stat_result;  // 0 when the file existed
};

// 1 pushed (the file exists), -1 pushed although missing (keep_missing), 0 not pushed (already
// on the list, ignoring case, or missing).
int VltWbsoPushFileName(const wscore::WBSORequest *request, FileListNode **list, const char *path,
                        int keep_missing);
void VltWbsoPopFileName(const wscore::WBSORequest *request, FileListNode **list);

}  // namespace wssvc
