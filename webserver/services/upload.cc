// Multipart uploads.
#include "webserver/services/upload.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/fd.h"
#include "webserver/core/connection.h"
#include "webserver/core/files.h"
#include "webserver/core/server_trace.h"
#include "webserver/services/formsearch.h"
#include "webserver/services/path.h"
#include "webserver/services/usercache.h"

namespace wssvc {

namespace {

// The product of the two is the longest time a single part may hold up the request when its target
// file stays locked.
constexpr int OPEN_WAIT_TRIES = 30;  // 3 seconds in steps of 100 ms
constexpr useconds_t OPEN_WAIT_STEP = 100000;

int socket_of(const wscore::WBSORequest *r) { return r ? r->Socket : -1; }

// The length is checked first, so a line shorter than the prefix never matches.
bool begins_ci(const char *text, size_t length, const char *prefix) {
  size_t n = strlen(prefix);
  return length >= n && strncasecmp(text, prefix, n) == 0;
}

// The saved path of a client's file name: kept below target when it already lies there (on a
// '/' boundary) and climbs nowhere, else target followed by the file's name and extension.
std::string saved_path(const char *client, const char *target) {
  // Works on copies, since the backslash conversion writes in place. With target "/data/www", the
  // client name "C:\data\www\sub\a.txt" becomes "/data/www/sub/a.txt", while "C:\tmp\a.txt"
  // becomes "/data/www/a.txt".
  std::string name = client;
  ConvertBackslashes(name.data());
  std::string dir = target;
  ConvertBackslashes(dir.data());
  // Everything up to the first colon counts as a drive and is dropped.
  size_t colon = name.find(':');
  std::string no_drive = colon == std::string::npos ? name : name.substr(colon + 1);
  // The size test comes first because it keeps no_drive[dir.size()] inside the name. The boundary
  // test keeps "/data/www2/a.txt" from counting as below "/data/www".
  bool below = !dir.empty() && no_drive.size() > dir.size() &&
               strncasecmp(no_drive.c_str(), dir.c_str(), dir.size()) == 0 &&
               (dir.back() == '/' || no_drive[dir.size()] == '/');
  // The comparison ignored case, so the result takes the target's own spelling and only the
  // remainder from the client.
  if (below && !unsafe_relative_name(no_drive.c_str(), no_drive.size()))
    return dir + no_drive.substr(dir.size());
  size_t slash = no_drive.rfind('/');
  std::string base = slash == std::string::npos ? no_drive : no_drive.substr(slash + 1);
  // An empty result makes ParseMultiFormHeader leave the path empty, and the part's content is
  // then read but not stored. A client name that ends in '/' comes here too.
  if (base.empty() || base == "." || base == "..") return "";
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + base;
}

// The shared-file open with its wait: another writer's lock is waited out for up to 3 s.
int open_with_wait(const char *path) {
  for (int i = 0; i < OPEN_WAIT_TRIES; i++) {
    int fd = wscore::OSOpenLockedFile(path, wscore::OS_O_CREAT | wscore::OS_O_TRUNC,
                                      wscore::OS_LOCK_WRITE, 0664);
    if (fd >= 0) return fd;
    // These codes mean that the lock is held or access was denied, which may pass. With any other
    // error waiting would not help, so it ends the attempt at once.
    if (errno != EAGAIN && errno != EACCES && errno != EWOULDBLOCK) return -1;
    usleep(OPEN_WAIT_STEP);
  }
  return -1;
}

// The file of the part being saved.
struct PartFile {
  // Empty means that the current part is not wanted: ProcessMultiFormData opens nothing for it and
  // its lines are ignored.
  char path[UPLOAD_PATH_SIZE] = "";
  rt::Fd fd;
  // Set before the first attempt, so a file that could not be opened is not tried again, with its
  // 3 second wait, for every further line.
  bool open_tried = false;
  bool restore_readonly = false;
  bool failed = false;
  // Counts only completed writes; finish_part derives the final file size from it.
  uint64_t length = 0;
  char last[2] = {0, 0};  // the last two bytes written
};

// Reports no result: when the file is refused or cannot be opened, fd stays negative and
// write_part drops the part's lines.
void open_part(wscore::WBSORequest *r, PartFile *p, uint32_t flags) {
  p->open_tried = true;
  ConvertBackslashes(p->path);
  SERVER_TRACE(wscore::DEBUG_ISAPI, "ProcessMultiFormData[%d]: opening '%s'\n", socket_of(r),
               p->path);
  struct stat st {};
  // lstat looks at the link itself where stat would follow it. A path that does not exist yet
  // skips these checks and is created by the open.
  if (lstat(p->path, &st) == 0) {
    if (!S_ISREG(st.st_mode)) return;  // never write through a link or into a device
    // Read-only here means that no write bit is set for owner, group or others.
    if ((st.st_mode & 0222) == 0) {
      if (!(flags & UPLOAD_OVERWRITE_READONLY)) return;
      if (chmod(p->path, 0664) != 0) {
        SERVER_TRACE(wscore::DEBUG_ISAPI, "ProcessMultiFormData[%d]: chmod on %s failed\n",
                     socket_of(r), p->path);
        return;
      }
      // finish_part gives the file mode 0444 again once it is complete.
      p->restore_readonly = true;
    }
  }
  p->fd.reset(open_with_wait(p->path));
}

void write_part(wscore::WBSORequest *r, PartFile *p, const char *line, size_t n) {
  if (p->fd.get() < 0 || p->failed) {
    SERVER_TRACE(wscore::DEBUG_ISAPI, "ProcessMultiFormData[%d]: ignoring %d bytes\n", socket_of(r),
                 static_cast<int>(n));
    return;
  }
  SERVER_TRACE(wscore::DEBUG_ISAPI, "ProcessMultiFormData[%d]: writing %d bytes\n", socket_of(r),
               static_cast<int>(n));
  if (!rt::write_all(p->fd.get(), line, n)) {
    p->failed = true;
    return;
  }
  p->length += n;
  // The last two bytes may come from two calls. If a piece of 2047 bytes ends in CR and the next
  // piece is a lone LF, the shift leaves CR LF here, and finish_part still recognises the line
  // end.
  if (n >= 2) {
    p->last[0] = line[n - 2];
    p->last[1] = line[n - 1];
  } else if (n == 1) {
    p->last[0] = p->last[1];
    p->last[1] = line[0];
  }
}

// Ends the part: the CR LF before the delimiter is cut off. True when a file was saved whole.
bool finish_part(wscore::WBSORequest *r, PartFile *p, uint32_t flags, char *saved,
                 bool *any_failed) {
  bool ok = false;
  // A part without an open file counts neither as saved nor as failed, so a part that was skipped
  // does not spoil the result of another.
  if (p->fd.get() >= 0) {
    uint64_t length = p->length;
    // That CR LF belongs to the delimiter but was written before the delimiter was seen. A part
    // stored as "abc" CR LF has length 5 and is cut to 3.
    if (length >= 2 && p->last[0] == '\r' && p->last[1] == '\n') length -= 2;
    if (!p->failed && ftruncate(p->fd.get(), static_cast<off_t>(length)) != 0) p->failed = true;
    SERVER_TRACE(wscore::DEBUG_ISAPI, "ProcessMultiFormData[%d]: '%s', length %d\n", socket_of(r),
                 p->path, static_cast<int>(length));
    // Closed by hand because close can still report a write error; release gives up ownership so
    // that the descriptor is not closed a second time.
    if (close(p->fd.release()) != 0) p->failed = true;
    if (p->failed) {
      (void)unlink(p->path);  // a partial file is worse than none
      *any_failed = true;
    } else {
      snprintf(saved, UPLOAD_PATH_SIZE, "%s", p->path);
      ok = true;
      // A failure of this chmod is only traced: the content is whole, so the file still counts as
      // saved.
      if (((flags & UPLOAD_SAVE_READONLY) || p->restore_readonly) && chmod(p->path, 0444) != 0)
        SERVER_TRACE(wscore::DEBUG_ISAPI, "ProcessMultiFormData[%d]: chmod on %s failed (rdonly)\n",
                     socket_of(r), p->path);
    }
  }
  *p = PartFile{};
  return ok;
}

}  // namespace

size_t ReadMultipartLine(MultipartReader *reader, char *line, size_t size) {
  if (!reader || !line || size == 0) return 0;
  size_t n = 0;
  // One byte stays free for the terminator. A line longer than size - 1 comes back in several
  // pieces, and only the last of them ends in LF.
  while (n + 1 < size) {
    if (reader->position >= reader->valid) {
      const MultipartBody *b = reader->body;
      if (reader->taken >= b->total || !b->read_client) break;
      // Never asks for more than the body still holds, so the read does not run past its end.
      uint64_t want = b->total - reader->taken;
      uint32_t count =
          static_cast<uint32_t>(want < sizeof reader->refill ? want : sizeof reader->refill);
      // A failed read, an empty one or an impossible count ends the body. Bytes already gathered
      // for this line are still returned.
      if (b->read_client(b->context, reader->refill, &count) == 0 || count == 0 ||
          count > sizeof reader->refill)
        break;
      // From here on the bytes come from the reader's own buffer instead of those received with
      // the head.
      reader->bytes = reader->refill;
      reader->valid = count;
      reader->position = 0;
      reader->taken += count;
    }
    char c = reader->bytes[reader->position++];
    line[n++] = c;
    if (c == '\n') break;
  }
  line[n] = '\0';
  return n;
}

// Writes a terminator into text and returns a pointer into it, so text must be writable and
// outlive the result.
char *UnquoteValue(char *text) {
  if (!text) return nullptr;
  char *open = strchr(text, '"');
  if (!open) return nullptr;
  char *close = strchr(open + 1, '"');
  if (!close) return nullptr;
  *close = '\0';
  return open + 1;
}

void ParseMultiFormHeader(wscore::WBSORequest *request, const char *line, size_t length,
                          const char *field, const char *target, uint32_t *status, char *path) {
  if (length == 0) {
    *status = UPLOAD_NOTHING_SAVED;
    return;
  }
  static constexpr const char *DISPOSITION = "Content-Disposition:";
  if (!begins_ci(line, length, DISPOSITION)) return;  // Content-Type and others: nothing kept
  std::string value(line + strlen(DISPOSITION), length - strlen(DISPOSITION));
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  if (value.empty()) return;
  // filename= holds name= too: the field's name is the first name= not inside "filename=".
  std::string lower = value;
  // Lowering keeps the length, so positions found in lower are valid in value, whose spelling is
  // kept for the names.
  for (char &c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  size_t file_at = lower.find("filename=");
  size_t name_at = lower.find("name=");
  // In 'filename="a.txt"; name="f"' the first hit is preceded by "file" and is passed over; the
  // search goes on behind it and finds the second.
  while (name_at != std::string::npos && name_at >= 4 && lower.compare(name_at - 4, 4, "file") == 0)
    name_at = lower.find("name=", name_at + 5);
  // An ordinary form field has no filename= and leaves path empty.
  if (file_at == std::string::npos || name_at == std::string::npos) return;
  // Two separate copies, because UnquoteValue cuts its text at the closing quote. The offsets 5
  // and 9 are the lengths of "name=" and "filename=".
  std::string name_text = value.substr(name_at + 5), file_text = value.substr(file_at + 9);
  const char *name = UnquoteValue(name_text.data());
  const char *file = UnquoteValue(file_text.data());
  if (!name || !file) return;
  SERVER_TRACE(wscore::DEBUG_ISAPI, "ParseMultiFormHeader[%d]: '%s' '%s'\n", socket_of(request),
               name, file);
  // Only the length of field is compared: "file" also selects "file1", and an empty field selects
  // every name. An empty file name selects nothing.
  if (!field || strncasecmp(name, field, strlen(field)) != 0 || !file[0] || !target) return;
  std::string saved = saved_path(file, target);
  if (saved.empty() || saved.size() >= UPLOAD_PATH_SIZE) return;
  snprintf(path, UPLOAD_PATH_SIZE, "%s", saved.c_str());
  (void)VltWbsoBuildDirectory(path);
}

// Goes through the body line by line: a delimiter ends the previous part and starts headers, an
// empty line ends the headers, and other lines are content for the current part.
void ProcessMultiFormData(wscore::WBSORequest *request, const MultipartBody &body,
                          const char *boundary, uint32_t flags, const char *field,
                          const char *target, uint32_t *status, char *saved) {
  *status = UPLOAD_NOTHING_SAVED;
  saved[0] = '\0';
  if (!boundary || !boundary[0] || body.total > body.limit) return;
  MultipartReader reader(&body);
  std::string delimiter = std::string("--") + boundary;
  char line[MULTIPART_LINE_SIZE];
  // One failed part makes the final status "nothing saved", even when other parts were stored.
  bool headers = false, any_saved = false, any_failed = false;
  PartFile part;
  uint32_t header_status = 0;
  size_t n;
  while ((n = ReadMultipartLine(&reader, line, sizeof line)) > 0) {
    if (begins_ci(line, n, delimiter.c_str())) {
      const char *rest = line + delimiter.size();
      // A line that merely starts with the delimiter, such as "--abc" for the boundary "ab", falls
      // through and is treated like any other line.
      if (strcmp(rest, "\r\n") == 0) {
        SERVER_TRACE(wscore::DEBUG_ISAPI, "ProcessMultiFormData[%d]: '%s'\n", socket_of(request),
                     boundary);
        any_saved |= finish_part(request, &part, flags, saved, &any_failed);
        headers = true;
        continue;
      }
      if (strncmp(rest, "--", 2) == 0) {
        SERVER_TRACE(wscore::DEBUG_ISAPI, "ProcessMultiFormData[%d]: '%s' done\n",
                     socket_of(request), boundary);
        break;
      }
    }
    if (headers) {
      if (strcmp(line, "\r\n") == 0)
        headers = false;
      else
        ParseMultiFormHeader(request, line, n, field, target, &header_status, part.path);
      continue;
    }
    // Opened at the first content line, when all headers are known. An empty upload still has the
    // CR LF before its delimiter, so its file is created and then cut to length 0.
    if (part.path[0] && !part.open_tried) open_part(request, &part, flags);
    write_part(request, &part, line, n);
  }
  // The closing delimiter leaves the loop without finishing its part, so the last part is
  // completed here, as it is when the body simply ends.
  any_saved |= finish_part(request, &part, flags, saved, &any_failed);
  *status = any_saved && !any_failed ? UPLOAD_SAVED : UPLOAD_NOTHING_SAVED;
}

}  // namespace wssvc
