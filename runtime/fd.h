// A move-only owner of a file descriptor, and a write that finishes or fails.
#pragma once

#include <cstddef>

namespace rt {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd &&o) noexcept : fd_(o.release()) {}
  Fd &operator=(Fd &&o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;

  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);  // closes the one held

 private:
  int fd_ = -1;
};

// Writes all len bytes, resuming short and interrupted writes. False on an error.
[[nodiscard]] bool write_all(int fd, const void *data, size_t len);

}  // namespace rt
