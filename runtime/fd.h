// Move-only owners of descriptors and stdio streams, and a write that finishes or fails.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace rt {

// A descriptor closed by the call it was opened with: close(2) by default, or a seam's close
// (a device table that tests replace) kept from the moment the descriptor was taken.
class Fd {
 public:
  using CloseFn = int (*)(int);

  Fd() = default;
  explicit Fd(int fd, CloseFn close_fn = system_close) : fd_(fd), close_(close_fn) {}
  ~Fd() { reset(); }
  Fd(Fd &&o) noexcept : fd_(o.release()), close_(o.close_) {}
  Fd &operator=(Fd &&o) noexcept {
    if (this != &o) {
      reset(o.release());
      close_ = o.close_;
    }
    return *this;
  }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the one held (any descriptor >= 0, 0 included) and takes fd, closed the same way.
  void reset(int fd = -1);
  // Closes the one held now; close's result (0 when nothing was held), for writers that must
  // see a failed close.
  [[nodiscard]] int close_now();

  static int system_close(int fd);

 private:
  int fd_ = -1;
  CloseFn close_ = system_close;
};

struct FileClose {
  void operator()(FILE *f) const { std::fclose(f); }
};
// A stdio stream closed by fclose.
using File = std::unique_ptr<FILE, FileClose>;

struct DirClose {
  void operator()(DIR *d) const { closedir(d); }
};
// A directory stream closed by closedir.
using Dir = std::unique_ptr<DIR, DirClose>;

// Writes all len bytes, resuming short and interrupted writes. False on an error.
[[nodiscard]] bool write_all(int fd, const void *data, size_t len);
// Reads from the descriptor's position to its end into out (emptied first), resuming
// interrupted reads; false on a read error or more than limit bytes.
[[nodiscard]] bool read_all(int fd, std::string *out, size_t limit);

}  // namespace rt
