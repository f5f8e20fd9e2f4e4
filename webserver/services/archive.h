// Page archives: ZIP files of stored (uncompressed) members that the template search unpacks
// on demand into the user's cache.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wscore {
struct WBSOServer;
}

namespace wssvc {

struct FormRequest;

// One registered archive, on the server's Archives list (server pool, under section 2).
struct WBSOArchive {
  WBSOArchive *next;
  char *Directory;  // an extension name such as "/webagent", or "/"
  char *File;       // such as "homepage.zip"
};

// Appends {directory, file} unless both texts are registered already (ignoring case). 0, or 1
// without a server or texts.
int WBSORegisterArchive(wscore::WBSOServer *server, const char *directory, const char *file);

// The registered archives, copied under section 2: {directory, file}.
std::vector<std::pair<std::string, std::string>> registered_archives(wscore::WBSOServer *server);

inline constexpr size_t ZIP_NAME_MAX = 260;

// Where a member's bytes lie in an archive.
struct ZipMember {
  char name[ZIP_NAME_MAX];
  off_t data;
  uint32_t size;
};

// Scans the local headers of the archive open on fd from its start for the entry named member
// or twin (twin may be null), ignoring case. The scan ends at a header that is short, not a
// local header, of another method than stored, with a name of 260 bytes or more, or whose data
// would run past the end of the file. Entry names with a ".." part or a leading '/' never
// match. True when found.
bool zip_find_member(int fd, const char *member, const char *twin, ZipMember *found);

// Extracts member (a leading '/' dropped; a final ".htm" also matches the member ".frm") of the
// archive at path into the request's cache directory, below directory_name unless that is one
// character long. 1 when the member was written whole (out names it and it is on the
// request's temporary-file list), else 0 and no file is left.
int ExtractArchiveMember(FormRequest *form, const char *path, const char *member,
                         const char *directory_name, char *out, size_t out_size);

}  // namespace wssvc
