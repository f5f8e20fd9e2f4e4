// Shared buffered file handles with descriptor lending.
#include "webserver/services/filehandle.h"

#include <sched.h>

#include <cerrno>
#include <cstring>

#include "webserver/core/sections.h"
#include "webserver/services/entry.h"
#include "webserver/services/formtoken.h"

namespace wssvc {

namespace {

// Reads and writes files through handles that can lose their stream and get it back. Nearly all
// work passes through fill_locked, which opens or reopens the stream, refills a read buffer and,
// when descriptors run out, has lend_descriptor close another handle's stream. The path, mode and
// offset kept in the handle are enough to continue later. The list, the ids and all handle fields
// rely on section 7, which some functions take and others expect from the caller.
constexpr const char *TAG = "form";
constexpr int32_t YIELD_EVERY_WRITES = 2500;

// Under section 7.
FileHandle *g_handles;
uint32_t g_last_id;

bool read_mode(const FileHandle *h) { return h->reading; }

// Takes the stream of another handle so that h can open: the read handle with the lowest id
// (it reopens at its offset), else the lowest-id write handle, which reopens for appending.
bool lend_descriptor(const FileHandle *h) {
  FileHandle *victim = nullptr;
  // The first pass looks at read handles, the second at write handles. With open handles 3
  // (write), 5 (read) and 8 (read), number 5 gives up its stream.
  for (int pass = 0; pass < 2 && !victim; pass++) {
    for (FileHandle *o = g_handles; o; o = o->next) {
      if (o == h || !o->file || read_mode(o) != (pass == 0)) continue;
      if (!victim || o->id < victim->id) victim = o;
    }
  }
  if (!victim) return false;
  if (!read_mode(victim)) {
    // Reopening with "wb" would empty the file. Closing flushes buffered bytes, so a failure here
    // is kept in failed until the handle is closed.
    victim->mode[0] = 'a';
    if (fclose(victim->file) != 0) victim->failed = 1;
  } else {
    fclose(victim->file);
  }
  victim->file = nullptr;
  return true;
}

FILE *open_stream(FileHandle *h) {
  char mode[12];
  // The "e" closes the descriptor on exec; "x" makes fopen fail if the file exists.
  snprintf(mode, sizeof mode, "%s%se", h->mode, h->exclusive ? "x" : "");
  FILE *f = fopen(h->path, mode);
  // Cleared after the first success, since the file now exists and a reopen with "x" would fail.
  if (f) h->exclusive = false;
  return f;
}

int fill_locked(FileHandle *h) {
  for (;;) {
    if (!h->file && h->state == 0) {
      h->file = open_stream(h);
      if (!h->file) {
        // The state must not stay 0 after a failure, as 0 means ready. An error stays in the
        // handle, so later calls do not try the open again.
        h->state = errno != 0 ? errno : EIO;
        h->valid = 0;
      }
      h->writes = 0;
    }
    if (h->file || h->state == HANDLE_AT_END) {
      if (read_mode(h)) {
        if (h->position < h->valid || h->state == HANDLE_AT_END) break;
        // The stream may have been reopened since the last fill and then stands at the start of
        // the file.
        if (fseek(h->file, h->offset, SEEK_SET) != 0) {
          h->state = errno != 0 ? errno : EIO;
          h->valid = h->position = 0;
          break;
        }
        size_t n = fread(h->buffer, 1, FILE_HANDLE_BUFFER, h->file);
        h->valid = static_cast<int32_t>(n);
        // A short read is taken as the end, and the descriptor is given back at once. A file of
        // 10000 bytes fills 8192, then 1808, and ends there; one of exactly 8192 needs a second
        // read of 0 bytes.
        if (n < FILE_HANDLE_BUFFER) {
          fclose(h->file);
          h->file = nullptr;
          h->state = HANDLE_AT_END;
        }
        h->offset += static_cast<long>(n);
        h->position = 0;
      } else if (++h->writes % YIELD_EVERY_WRITES == 0) {
        sched_yield();
      }
      break;
    }
    // Only a shortage of descriptors is worth another handle's stream; any other failure
    // (a missing file, no permission) would fail again.
    if (h->state != EMFILE && h->state != ENFILE) break;
    sched_yield();
    if (!lend_descriptor(h)) break;
    // Lets the next round try the open again. Each round closes one other stream, so the loop ends
    // at the latest when none is left to lend.
    h->state = 0;
  }
  return read_mode(h) ? h->valid : h->state;
}

int getc_locked(FileHandle *h) {
  if (!h) return -1;
  if (h->position >= h->valid && fill_locked(h) <= 0) return -1;
  // At the end of the file fill_locked still returns the size of the last buffer, so a positive
  // result does not prove that a byte is left.
  if (h->position >= h->valid) return -1;
  return static_cast<unsigned char>(h->buffer[h->position++]);
}

void ungetc_locked(FileHandle *h, int c) {
  // Steps back only within the buffer, which is enough for the byte just read, because a refill
  // happens before a byte is taken and not after.
  if (h && h->position > 0 && static_cast<unsigned char>(h->buffer[h->position - 1]) == c)
    h->position--;
}

// Lets read_form_token fetch bytes without entering the section for each one; GetFormToken holds
// it for the whole token.
struct LockedSource {
  FileHandle *h;
  int getc() { return getc_locked(h); }
  void ungetc(int c) { ungetc_locked(h, c); }
};

}  // namespace

FileHandle *VltWbsoOpenFileHandle(wscore::WBSORequest *request, const char *path,
                                  const char *mode) {
  if (!path || !mode || strlen(path) >= HANDLE_PATH_SIZE) return nullptr;
  bool exclusive = strcmp(mode, "wbx") == 0;
  if (!exclusive && strcmp(mode, "rb") != 0 && strcmp(mode, "wb") != 0) return nullptr;
  auto *h = new FileHandle{};
  h->owner = request;
  snprintf(h->path, sizeof h->path, "%s", path);
  // Keeps two characters, so "wbx" is stored as "wb" and the "x" lives on in exclusive alone.
  snprintf(h->mode, sizeof h->mode, "%.2s", mode);
  h->exclusive = exclusive;
  h->reading = mode[0] == 'r';
  if (read_mode(h)) {
    h->buffer = new char[FILE_HANDLE_BUFFER];
    h->capacity = static_cast<int32_t>(FILE_HANDLE_BUFFER);
  }
  h->id = ++g_last_id;
  (void)fill_locked(h);
  h->next = g_handles;
  g_handles = h;
  return h;
}

int VltWbsoCloseFileHandle(FileHandle **handle) {
  if (!handle || !*handle) return 0;
  FileHandle *h = *handle;
  int rc = h->failed;
  // fclose stands before the mode test so that read streams are closed too; only a write handle's
  // failure counts.
  if (h->file && fclose(h->file) != 0 && !read_mode(h)) rc = 1;
  // A write handle whose open or reopen failed reports 1 even if nothing was written.
  if (!read_mode(h) && h->state != 0) rc = 1;
  for (FileHandle **p = &g_handles; *p; p = &(*p)->next) {
    if (*p == h) {
      *p = h->next;
      break;
    }
  }
  delete[] h->buffer;
  delete h;
  *handle = nullptr;
  return rc;
}

void CloseRequestFileHandles(wscore::WBSORequest *request) {
  FileHandle **p = &g_handles;
  while (*p) {
    if ((*p)->owner != request) {
      p = &(*p)->next;
      continue;
    }
    // The close clears the pointer it is given. Passing p itself would overwrite the link to the
    // next handle and cut the list.
    FileHandle *h = *p;
    (void)VltWbsoCloseFileHandle(&h);  // unlinks it: *p is now the next handle
  }
}

int FillFileHandle(FileHandle *handle) { return handle ? fill_locked(handle) : -1; }

int FileHandleGetc(FileHandle *handle) {
  wscore::SectionLock lock(wscore::CS_TEMPLATE, TAG, __LINE__);
  return getc_locked(handle);
}

void FileHandleUngetc(FileHandle *handle, int c) {
  wscore::SectionLock lock(wscore::CS_TEMPLATE, TAG, __LINE__);
  ungetc_locked(handle, c);
}

int WriteFormBytes(FileHandle *handle, const char *bytes, size_t length) {
  if (!handle || read_mode(handle)) return -1;
  wscore::SectionLock lock(wscore::CS_TEMPLATE, TAG, __LINE__);
  // Reopens a lent stream first, so the bytes are appended after those already written.
  if (fill_locked(handle) != 0 || !handle->file) return -1;
  if (length > 0 && fwrite(bytes, 1, length, handle->file) != length) {
    handle->failed = 1;
    return -1;
  }
  return static_cast<int>(length);
}

int WriteFormToken(FileHandle *handle, const char *text) {
  return text ? WriteFormBytes(handle, text, strlen(text)) : -1;
}

int GetFormToken(FileHandle *handle, char *buffer, size_t size) {
  wscore::SectionLock lock(wscore::CS_TEMPLATE, TAG, __LINE__);
  LockedSource src{handle};
  return read_form_token(src, buffer, size);
}

}  // namespace wssvc
