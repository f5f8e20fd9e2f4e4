/*
 * Closes owned descriptors through their stored close function and moves whole buffers despite
 * partial or interrupted calls.
 */
#include "runtime/fd.h"

#include <unistd.h>

#include <cerrno>

namespace rt {

int Fd::system_close(int fd) { return ::close(fd); }

void Fd::reset(int fd) {
  if (fd_ >= 0) (void)close_(fd_);
  fd_ = fd;
}

int Fd::close_now() {
  // Releasing first keeps the destructor from closing the number again, even after a failed close.
  int fd = release();
  return fd >= 0 ? close_(fd) : 0;
}

bool write_all(int fd, const void *data, size_t len) {
  const auto *p = static_cast<const unsigned char *>(data);
  while (len > 0) {
    ssize_t n = write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure, so the loop cannot spin.
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

bool read_all(int fd, std::string *out, size_t limit) {
  out->clear();
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    // Tested before appending, so out never exceeds limit; exactly limit bytes still succeed.
    if (out->size() + static_cast<size_t>(n) > limit) return false;
    out->append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace rt
