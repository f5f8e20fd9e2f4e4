// Page archives: the local headers of the ZIP format (PKWARE APPNOTE section 4.3.7), read from
// the start of the file one after another; only stored members are served.
#include "webserver/services/archive.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "runtime/fd.h"
#include "runtime/le.h"
#include "webserver/core/http_response.h"
#include "webserver/core/ident.h"
#include "webserver/core/pool.h"
#include "webserver/core/pool_string.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/services/form.h"
#include "webserver/services/usercache.h"

namespace wssvc {

namespace {

// Keeps a registry of page archives in the server state and copies single members out of an
// archive into the user cache. ExtractArchiveMember opens the file, has zip_find_member walk the
// headers to the wanted name, then streams the data with copy_member and renames the result into
// place. The registry is read and changed under section 2, and readers get copies of its strings.
// Extraction does not consult the registry; its caller passes the archive's path.
constexpr const char *TAG = "form";
constexpr uint32_t LOCAL_HEADER_SIGNATURE = 0x04034b50;
constexpr uint16_t METHOD_STORED = 0;
constexpr size_t COPY_CHUNK = 4096;

// Filled straight from the file's bytes, so field order and widths are fixed by the format. The
// little-endian byte types keep the struct at 30 bytes without padding, which the assertions below
// pin down.
struct ZipLocalHeader {
  rt::le_u32 signature;
  rt::le_u16 version;
  rt::le_u16 flags;
  rt::le_u16 method;
  rt::le_u16 time;
  rt::le_u16 date;
  rt::le_u32 crc;
  rt::le_u32 compressed;
  rt::le_u32 uncompressed;
  rt::le_u16 name_length;
  rt::le_u16 extra_length;
};
static_assert(sizeof(ZipLocalHeader) == 30 && alignof(ZipLocalHeader) == 1);
static_assert(std::is_trivially_copyable_v<ZipLocalHeader>);
static_assert(offsetof(ZipLocalHeader, method) == 8 && offsetof(ZipLocalHeader, crc) == 14 &&
              offsetof(ZipLocalHeader, uncompressed) == 22 &&
              offsetof(ZipLocalHeader, name_length) == 26 &&
              offsetof(ZipLocalHeader, extra_length) == 28);

// Succeeds only when all length bytes were read: short reads are continued, and the end of the
// file counts as failure. A length of 0 succeeds at once.
bool read_at(int fd, off_t offset, void *buffer, size_t length) {
  auto *p = static_cast<char *>(buffer);
  while (length > 0) {
    ssize_t n = pread(fd, p, length, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// A name that could leave the directory it is unpacked into.
bool unsafe_name(std::string_view name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return true;
  size_t start = 0;
  // Runs one step past the end so that the last component is tested too. For "a/.." the slash at 1
  // closes "a", then i = 4 closes ".." and the name is refused; "a..b" is one component and
  // passes.
  for (size_t i = 0; i <= name.size(); i++) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      if (name.substr(start, i - start) == "..") return true;
      start = i + 1;
    }
  }
  return false;
}

// Comparing lengths first keeps a prefix from matching. A null want, passed when there is no twin,
// matches nothing.
bool same_name(const char *entry, size_t length, const char *want) {
  return want && strlen(want) == length && strncasecmp(entry, want, length) == 0;
}

bool copy_member(int in, const ZipMember &m, int out) {
  char chunk[COPY_CHUNK];
  off_t at = m.data;
  uint32_t left = m.size;
  while (left > 0) {
    // A member of 10000 bytes is copied as 4096, 4096 and 1808.
    size_t n = left < COPY_CHUNK ? left : COPY_CHUNK;
    if (!read_at(in, at, chunk, n) || !rt::write_all(out, chunk, n)) return false;
    at += static_cast<off_t>(n);
    left -= static_cast<uint32_t>(n);
  }
  return true;
}

}  // namespace

int WBSORegisterArchive(wscore::WBSOServer *server, const char *directory, const char *file) {
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  if (!server || !directory || !file) return 1;
  auto **tail = reinterpret_cast<WBSOArchive **>(&server->Archives);
  for (; *tail; tail = &(*tail)->next) {
    const WBSOArchive *a = *tail;
    // The same pair in another letter case counts as registered already, which is a success and
    // adds nothing.
    if (strlen(a->Directory) == strlen(directory) && strcasecmp(a->Directory, directory) == 0 &&
        strlen(a->File) == strlen(file) && strcasecmp(a->File, file) == 0)
      return 0;
  }
  // Zeroed memory leaves next null, and the entry is linked only after both strings are set.
  // Appending at the tail keeps the order of registration.
  auto *a = static_cast<WBSOArchive *>(wscore::VltWbsoCallocMemory(
      &server->PoolRoot, &server->PoolGroup, 1, sizeof(WBSOArchive), TAG, __LINE__));
  a->Directory =
      wscore::DuplicatePoolString(&server->PoolRoot, &server->PoolGroup, directory, TAG, __LINE__);
  a->File = wscore::DuplicatePoolString(&server->PoolRoot, &server->PoolGroup, file, TAG, __LINE__);
  *tail = a;
  return 0;
}

std::vector<std::pair<std::string, std::string>> registered_archives(wscore::WBSOServer *server) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!server) return out;
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  for (auto *a = static_cast<const WBSOArchive *>(server->Archives); a; a = a->next)
    out.emplace_back(a->Directory, a->File);
  return out;
}

// The first entry in file order that equals member or twin wins, whichever of the two it is. The
// walk ends, since each step advances by at least the 30 header bytes and has to stay inside the
// file.
bool zip_find_member(int fd, const char *member, const char *twin, ZipMember *found) {
  struct stat st {};
  if (fd < 0 || !member || fstat(fd, &st) != 0) return false;
  off_t at = 0;
  for (;;) {
    ZipLocalHeader h;
    if (!read_at(fd, at, &h, sizeof h)) return false;
    // The usual end of the walk: after the last member comes the central directory, whose records
    // carry another signature. A compressed member ends it as well.
    if (h.signature.get() != LOCAL_HEADER_SIGNATURE || h.method.get() != METHOD_STORED)
      return false;
    uint16_t name_length = h.name_length.get();
    // Leaves room in name for the NUL added below.
    if (name_length >= ZIP_NAME_MAX) return false;
    char name[ZIP_NAME_MAX];
    at += static_cast<off_t>(sizeof h);
    if (!read_at(fd, at, name, name_length)) return false;
    name[name_length] = '\0';
    off_t data = at + name_length + h.extra_length.get();
    // Stored data is as long as the original, so this one field gives both the bytes to copy and
    // the distance to the next header. With a 9-byte name, no extra field and 100 bytes of data, a
    // header at 0 has its data at 39 and the next header at 139.
    uint32_t size = h.uncompressed.get();
    if (data > st.st_size || static_cast<off_t>(size) > st.st_size - data) return false;
    bool whole_name = strlen(name) == name_length;  // no NUL inside the stored name
    // An entry that fails here is skipped, not treated as damage, and the walk goes on behind its
    // data.
    if (whole_name && !unsafe_name(name) &&
        (same_name(name, name_length, member) || same_name(name, name_length, twin))) {
      memcpy(found->name, name, name_length + 1);
      found->data = data;
      found->size = size;
      return true;
    }
    at = data + static_cast<off_t>(size);
  }
}

// Returns 1 with the path of the extracted file in out, or 0; once the arguments are accepted, out
// is an empty text on failure.
int ExtractArchiveMember(FormRequest *form, const char *path, const char *member,
                         const char *directory_name, char *out, size_t out_size) {
  if (!form || !path || !member || !out || out_size == 0) return 0;
  out[0] = '\0';
  rt::Fd in(open(path, O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return 0;
  // One leading slash is dropped, since unsafe_name would refuse the name with it.
  if (*member == '/') member++;
  if (unsafe_name(member)) return 0;
  std::string twin = member;
  bool has_twin = StripSuffix(twin.data(), ".htm") == 1;
  // StripSuffix shortens the text inside the buffer, which leaves the string's own length
  // unchanged; going through c_str() takes the text up to its new end. "index.htm" gets the twin
  // "index.frm".
  if (has_twin) twin = twin.c_str() + std::string(".frm");
  ZipMember m{};
  if (!zip_find_member(in.get(), member, has_twin ? twin.c_str() : nullptr, &m)) return 0;
  char dir[FORM_PATH_SIZE];
  if (CreateUserCacheDirectory(form->Request, form->ExtensionName, dir, sizeof dir) != 0) return 0;
  std::string target = dir;
  if (directory_name && strlen(directory_name) > 1) {
    target += directory_name[0] == '/' ? directory_name + 1 : directory_name;
    target += '/';
  }
  // This is the archive's spelling of the name, which can differ from member in letter case or be
  // the twin's. zip_find_member has already put it through unsafe_name.
  target += m.name;
  // Written under a name of its own, then renamed: a reader of the member never sees it half
  // written, and a failed copy leaves nothing behind.
  char id[16];
  std::string scratch = target + "." + wscore::CreateUniqueId(id) + ".tmp";
  // The length is tested before anything is written, so the path copied to out at the end is never
  // cut. The directory built for target serves scratch too, as both lie side by side.
  if (target.size() >= out_size || VltWbsoBuildDirectory(target.c_str()) != 0) return 0;
  rt::Fd file(open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664));
  if (file.get() < 0) return 0;
  bool ok = copy_member(in.get(), m, file.get());
  // release() gives up ownership so that the descriptor is not closed twice. The result matters
  // because close can report a write that failed late.
  if (close(file.release()) != 0) ok = false;
  if (!ok || rename(scratch.c_str(), target.c_str()) != 0) {
    (void)unlink(scratch.c_str());
    return 0;
  }
  if (form->Request) wscore::AddRequestTempFile(form->Request, target.c_str());
  snprintf(out, out_size, "%s", target.c_str());
  return 1;
}

}  // namespace wssvc
