// The object file: a record written whole by its owner and read back, checked, by anyone.
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "runtime/fd.h"
#include "runtime/log.h"
#include "runtime/obj.h"

namespace rt {

namespace {

constexpr int READ_ATTEMPTS = 21;
constexpr size_t FIRST_READ = 4096;

// Bytes read at `offset` until `len` or the end of the file; -1 on an error.
ssize_t read_at(int fd, unsigned char *buf, size_t len, off_t offset) {
  size_t got = 0;
  while (got < len) {
    ssize_t n = pread(fd, buf + got, len - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// The header's sizes agree with each other and stay within what a reader accepts.
bool header_sane(const obj_header &h) {
  int64_t total = h.total_size.get(), items = h.item_count.get(), values = h.value_size.get();
  int32_t count = h.index_count.get();
  return total >= OBJ_HEADER_SIZE && total <= OBJ_MAX_RECORD && items >= 0 && values >= 0 &&
         total == OBJ_HEADER_SIZE + OBJ_ITEM_SIZE * items + values && count >= 0 &&
         count <= OBJ_MAX_INDEX;
}

// Every value lies inside the record, its length within its room, texts end inside their room.
bool items_sane(const obj_header *rec) {
  const int64_t total = rec->total_size.get();
  const obj_item *items = obj_items(rec);
  const auto *base = reinterpret_cast<const unsigned char *>(rec);
  for (int i = 0; i < rec->item_count.get(); ++i) {
    const obj_item &it = items[i];
    int64_t at = OBJ_HEADER_SIZE + int64_t{OBJ_ITEM_SIZE} * i + it.value_offset.get();
    int64_t room = it.max_length.get();
    if (at < 0 || at + room > total || it.length.get() > room) return false;
    if ((it.type == ITEM_STRING || it.type == ITEM_OID) &&
        std::memchr(base + at, '\0', static_cast<size_t>(room)) == nullptr)
      return false;
  }
  return true;
}

enum class ReadResult { ok, missing, short_read, malformed };

struct Free {
  void operator()(void *p) const { std::free(p); }
};

// The record in the open file fd, read from its start.
ReadResult read_record(const Fd &fd, obj_header **out) {
  // One read of FIRST_READ bytes brings a usual record whole; a larger one takes a second read.
  std::unique_ptr<unsigned char, Free> bytes(static_cast<unsigned char *>(std::malloc(FIRST_READ)));
  if (!bytes) return ReadResult::short_read;
  // One pread, not read_at: a regular file reads short only at its end, so a second call that
  // returns 0 would be a wasted system call on every GET. A short read inside a record is
  // retried whole by the caller.
  ssize_t got;
  do {
    got = pread(fd.get(), bytes.get(), FIRST_READ, 0);
  } while (got < 0 && errno == EINTR);
  if (got < static_cast<ssize_t>(sizeof(obj_header))) return ReadResult::short_read;
  obj_header head;
  std::memcpy(&head, bytes.get(), sizeof head);
  if (!header_sane(head)) return ReadResult::malformed;
  const size_t total = static_cast<size_t>(head.total_size.get());
  const size_t have = static_cast<size_t>(got);
  if (total > have) {
    if (have < FIRST_READ) return ReadResult::short_read;  // the file ends inside the record
    auto *grown = static_cast<unsigned char *>(std::realloc(bytes.get(), total));
    if (grown == nullptr) return ReadResult::short_read;
    (void)bytes.release();
    bytes.reset(grown);
    if (read_at(fd.get(), grown + have, total - have, static_cast<off_t>(have)) !=
        static_cast<ssize_t>(total - have))
      return ReadResult::short_read;
  } else if (total < FIRST_READ) {
    // The caller keeps the record only: give back the rest of the first read's room.
    if (auto *fitted = static_cast<unsigned char *>(std::realloc(bytes.get(), total))) {
      (void)bytes.release();
      bytes.reset(fitted);
    }
  }
  auto *rec = reinterpret_cast<obj_header *>(bytes.get());
  if (!items_sane(rec)) return ReadResult::malformed;
  rec->path[OBJ_PATH_SIZE - 1] = '\0';
  rec->reg_name[OBJ_NAME_SIZE - 1] = '\0';
  rec->items_ptr.set(0);
  rec->values_ptr.set(0);
  *out = reinterpret_cast<obj_header *>(bytes.release());
  return ReadResult::ok;
}

ReadResult read_once(const char *path, obj_header **out) {
  Fd fd(open(path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return ReadResult::missing;
  return read_record(fd, out);
}

// read_obj_file's retries over one way of reading the file once.
template <typename ReadOnce>
obj_header *read_with_retries(const char *path, ReadOnce read_one) {
  // Retries absorb a file that is still being written by an owner that does not rename.
  for (int attempt = 0; attempt < READ_ATTEMPTS; ++attempt) {
    obj_header *rec = nullptr;
    switch (read_one(path, &rec)) {
      case ReadResult::ok:
        return rec;
      case ReadResult::missing:
        return nullptr;
      case ReadResult::malformed:
        agentlog_printf("read_obj_file: bad record, file = %s\n", path);
        return nullptr;
      case ReadResult::short_read:
        break;
    }
  }
  agentlog_printf("read_obj_file: short record, file = %s\n", path);
  return nullptr;
}

}  // namespace

int log_data(const obj_header *record) {
  const char *path = record->path;
  std::string tmp = std::string(path) + ".tmp";
  // Written beside the file and renamed over it: a reader sees the old or the new record whole.
  Fd fd(open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) {
    agentlog_printf("log_data: open failed, file = %s\n", path);
    return -1;
  }
  if (fchmod(fd.get(), OBJ_FILE_MODE) != 0) {
    int err = errno;
    agentlog_printf("log_data: fchmod failed, file = %s, errno = %d\n", path, err);
    unlink(tmp.c_str());
    return -1;
  }
  const auto *bytes = reinterpret_cast<const unsigned char *>(record);
  int32_t total = record->total_size.get();
  bool written = total >= OBJ_HEADER_SIZE && write_all(fd.get(), bytes, static_cast<size_t>(total));
  int closed = fd.close_now();
  if (!written || closed != 0) {
    agentlog_printf("log_data: write failed, file = %s\n", path);
    unlink(tmp.c_str());
    return -1;
  }
  if (rename(tmp.c_str(), path) != 0) {
    int err = errno;
    agentlog_printf("log_data: rename failed, file = %s, errno = %d\n", path, err);
    unlink(tmp.c_str());
    return -1;
  }
  return 0;
}

obj_header *read_obj_file(const char *path) { return read_with_retries(path, read_once); }

obj_header *ObjFileReader::read(const char *path) {
  return read_with_retries(path, [this](const char *p, obj_header **out) {
    if (p == nullptr) return ReadResult::missing;
    take_notices();
    Kept *kept = find(p);
    // No notice of its name since the file was opened: the path still names the kept file.
    if (kept != nullptr && kept->watch >= 0 && !kept->stale) return read_record(kept->fd, out);
    // Otherwise the path is looked up. While kept open, the file's inode cannot be freed, so its
    // number cannot come back as another file's: equal numbers are the same file.
    struct stat named;
    if (stat(p, &named) != 0) {
      if (kept != nullptr) forget(*kept);
      return ReadResult::missing;
    }
    if (kept != nullptr && kept->dev == named.st_dev && kept->ino == named.st_ino) {
      kept->stale = false;  // the notices were of files that came and went under its name
    } else {
      if (kept == nullptr) {
        kept = &kept_[next_];
        next_ = (next_ + 1) % kept_.size();
      }
      forget(*kept);  // first: its directory's watch may be the one taken below
      // Watched before the open: a rename over the file after the open is then noticed.
      kept->watch = watch_directory_of(p);
      Fd fd(open(p, O_RDONLY | O_CLOEXEC));
      struct stat opened;
      if (fd.get() < 0 || fstat(fd.get(), &opened) != 0) {
        forget(*kept);  // the watch goes unless another kept file uses it
        return ReadResult::missing;
      }
      kept->path = p;
      kept->fd = std::move(fd);
      kept->dev = opened.st_dev;
      kept->ino = opened.st_ino;
      kept->stale = false;
    }
    return read_record(kept->fd, out);
  });
}

ObjFileReader::Kept *ObjFileReader::find(const char *path) {
  for (Kept &k : kept_)
    if (k.fd.valid() && k.path == path) return &k;
  return nullptr;
}

ObjFileReader::Kept *ObjFileReader::find_watch_user(int watch) {
  for (Kept &k : kept_)
    if (k.fd.valid() && k.watch == watch) return &k;
  return nullptr;
}

// Closes the kept file; its directory's watch goes with the last kept file in it.
void ObjFileReader::forget(Kept &kept) {
  kept.fd.reset();
  int watch = std::exchange(kept.watch, -1);
  if (watch >= 0 && find_watch_user(watch) == nullptr) inotify_rm_watch(notices_.get(), watch);
}

int ObjFileReader::watch_directory_of(const std::string &path) {
  if (no_notices_) return -1;
  if (!notices_.valid()) {
    notices_.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!notices_.valid()) {
      no_notices_ = true;  // out of inotify instances: every read looks the path up
      return -1;
    }
  }
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  constexpr uint32_t MASK = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                            IN_MOVE_SELF | IN_ONLYDIR;
  return inotify_add_watch(notices_.get(), dir.c_str(), MASK);  // -1: looked up on every read
}

// Applies a notice to the kept files it is about: those of the named file in the watched
// directory are looked up at their next read; without a name (the directory itself moved or
// gone) every file kept there is, from now on, looked up at each read, and the watch goes.
void ObjFileReader::apply_notice(int watch, const char *name) {
  for (Kept &k : kept_) {
    if (!k.fd.valid() || k.watch != watch) continue;
    if (name == nullptr) {
      k.watch = -1;
      continue;
    }
    std::size_t slash = k.path.rfind('/');
    if (std::strcmp(k.path.c_str() + (slash == std::string::npos ? 0 : slash + 1), name) == 0)
      k.stale = true;
  }
  if (name == nullptr) inotify_rm_watch(notices_.get(), watch);  // a moved directory keeps it
}

void ObjFileReader::take_notices() {
  if (!notices_.valid()) return;
  alignas(inotify_event) unsigned char buf[4096];
  for (;;) {
    ssize_t n = ::read(notices_.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // EAGAIN: nothing new
    std::size_t left = static_cast<std::size_t>(n);
    for (const unsigned char *at = buf; left >= sizeof(inotify_event);) {
      inotify_event ev;
      std::memcpy(&ev, at, sizeof ev);
      if (ev.len > left - sizeof ev) return;  // the kernel hands whole notices; never here
      const char *name = reinterpret_cast<const char *>(at + sizeof ev);
      bool named = ev.len > 0 && std::memchr(name, '\0', ev.len) != nullptr;
      if ((ev.mask & IN_Q_OVERFLOW) != 0) {
        for (Kept &k : kept_) k.stale = true;  // notices were lost: every path is looked up
      } else if (ev.wd >= 0) {
        apply_notice(ev.wd, named ? name : nullptr);
      }
      at += sizeof ev + ev.len;
      left -= sizeof ev + ev.len;
    }
  }
}

void update_all_obj_mbox(const char *dir) {
  Dir d(opendir(dir));
  if (!d) {
    agentlog_printf("update_all_obj_mbox: opendir %s failed.\n", dir);
    return;
  }
  le_i32 mbox;
  mbox.set(static_cast<int32_t>(getpid()));
  while (struct dirent *e = readdir(d.get())) {
    if (e->d_name[0] == '.') continue;
    std::string file = std::string(dir) + "/" + e->d_name;
    Fd fd(open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
      agentlog_printf("update_all_obj_mbox: open failed, file = %s\n", file.c_str());
      continue;
    }
    if (pwrite(fd.get(), mbox.b, sizeof mbox.b, 0) != static_cast<ssize_t>(sizeof mbox.b))
      agentlog_printf("update_all_obj_mbox: write failed, file = %s\n", file.c_str());
  }
}

}  // namespace rt
