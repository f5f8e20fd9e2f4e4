// Multipart uploads (multipart/form-data, RFC 7578): the part whose field name the extension
// asks for is saved into a target directory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wscore {
struct WBSORequest;
}

namespace wssvc {

inline constexpr uint32_t UPLOAD_OVERWRITE_READONLY = 0x1;  // make a read-only file writable first
inline constexpr uint32_t UPLOAD_SAVE_READONLY = 0x2;       // every saved file gets mode 0444
inline constexpr uint32_t UPLOAD_SAVED = 0;
inline constexpr uint32_t UPLOAD_NO_MEMORY = 1;
inline constexpr uint32_t UPLOAD_NOTHING_SAVED = 11;
inline constexpr uint64_t UPLOAD_DEFAULT_LIMIT = 16u * 1024 * 1024;
inline constexpr size_t MULTIPART_LINE_SIZE = 2048;
inline constexpr size_t UPLOAD_PATH_SIZE = 260;

// The posted body as the control block offers it: the bytes received with the head, the whole
// length, and the call that reads more (ReadClient: fills up to *size bytes, *size becomes the
// count; 0 on failure).
struct MultipartBody {
  const char *data = nullptr;
  uint32_t available = 0;
  uint32_t total = 0;
  int (*read_client)(void *context, void *buffer, uint32_t *size) = nullptr;
  void *context = nullptr;
  uint64_t limit = UPLOAD_DEFAULT_LIMIT;  // a larger body saves nothing
};

// Where ReadMultipartLine is in the body.
struct MultipartReader {
  explicit MultipartReader(const MultipartBody *b)
      : body(b), bytes(b->data), valid(b->data ? b->available : 0), taken(valid) {}
  const MultipartBody *body;
  const char *bytes;  // the received bytes, then the last refill
  size_t valid;
  size_t position = 0;
  uint64_t taken;  // body bytes brought in so far
  char refill[MULTIPART_LINE_SIZE];
};

// The next line (its CR LF kept, at most size - 1 bytes, terminated): its length, 0 at the end.
size_t ReadMultipartLine(MultipartReader *reader, char *line, size_t size);

// The text between the first pair of double quotes, cut at the closing quote, or null.
char *UnquoteValue(char *text);

// One part header line. For a Content-Disposition with name and filename whose name begins with
// field (ignoring case), path (UPLOAD_PATH_SIZE) gets the saved path below target and its
// directories are created; otherwise path stays empty.
void ParseMultiFormHeader(wscore::WBSORequest *request, const char *line, size_t length,
                          const char *field, const char *target, uint32_t *status, char *path);

// Saves the chosen part's file; saved (UPLOAD_PATH_SIZE) receives the path of the last file
// saved. *status: 0 saved, 11 nothing saved (also after a failed write, whose partial file is
// deleted, and for a body over the limit).
void ProcessMultiFormData(wscore::WBSORequest *request, const MultipartBody &body,
                          const char *boundary, uint32_t flags, const char *field,
                          const char *target, uint32_t *status, char *saved);

}  // namespace wssvc
