// Buffered file handles shared by every render of the process: templates, message files, tag
// files and page outputs. When the process runs out of descriptors, an open borrows one by
// closing another handle's stream; that handle reopens where it left off on its next use (a
// read handle at its stored offset, a write handle for appending).
//
// Every handle is on one process-wide list; critical section 7 guards the list and every handle
// operation. A handle belongs to the thread that opened it; others only take its stream away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace wscore {
struct WBSORequest;
}

namespace wssvc {

inline constexpr size_t FILE_HANDLE_BUFFER = 8192;
inline constexpr size_t HANDLE_PATH_SIZE = 260;
inline constexpr int32_t HANDLE_AT_END = -1;

struct FileHandle {
  FileHandle *next;
  wscore::WBSORequest *owner;
  char path[HANDLE_PATH_SIZE];
  uint32_t id;
  char *buffer;  // read modes only
  int32_t capacity;
  int32_t valid;
  int32_t position;
  char mode[8];  // "rb", "wb"; a lent write handle becomes "ab"
  long offset;   // file offset just after the buffered bytes
  int32_t writes;
  FILE *file;
  int32_t state;   // 0 ready, an errno of a failed open, HANDLE_AT_END
  int32_t failed;  // a write or the close of a write handle failed
  bool exclusive;  // the first open must create the file
  bool reading;    // a read mode; fixed at the open (a lender changes only mode)
};

// Opens path with mode ("rb", "wb"; "wbx" creates a file that must not exist yet). The handle
// is listed also when the open failed (its state holds the error). Null when path is too long
// or the mode is not one of those. Caller holds section 7.
FileHandle *VltWbsoOpenFileHandle(wscore::WBSORequest *request, const char *path, const char *mode);
// Closes the stream, unlists and frees the handle, clears *handle. 0, or 1 when a write handle
// lost bytes (a failed write or close). Caller holds section 7.
int VltWbsoCloseFileHandle(FileHandle **handle);
// Read modes: the valid bytes in the buffer; write modes: the state (0 ready). Caller holds 7.
int FillFileHandle(FileHandle *handle);
// The next byte 0..255, or -1 at the end or after an error. Takes section 7.
int FileHandleGetc(FileHandle *handle);
// Steps back one byte when the previous byte equals c. Takes section 7.
void FileHandleUngetc(FileHandle *handle, int c);
// Writes text (or length bytes of it) when the handle is ready; the count written or -1.
// Takes section 7.
int WriteFormToken(FileHandle *handle, const char *text);
int WriteFormBytes(FileHandle *handle, const char *bytes, size_t length);

// The next token (see formtoken.h) of at most size - 1 characters, NUL-terminated: the number
// of characters taken, size when the token was cut, 0 at the end. Takes section 7 once.
int GetFormToken(FileHandle *handle, char *buffer, size_t size);

}  // namespace wssvc
