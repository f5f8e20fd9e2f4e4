#include "runtime/fd.h"

#include <unistd.h>

#include <cerrno>

namespace rt {

void Fd::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

bool write_all(int fd, const void *data, size_t len) {
  const auto *p = static_cast<const unsigned char *>(data);
  while (len > 0) {
    ssize_t n = write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace rt
