// The peer's seam to device drivers: open, ioctl and close of the board device and the channel
// driver. Paths are the production paths; peerdev_open re-roots them with rt::host_path.
//
// By default the calls go to the system. A test installs a table of its own (an in-process fake
// board) before the first call and removes it afterwards; main-thread use only.
#pragma once

namespace peer {

struct PeerDevOps {
  int (*open)(const char *path, int flags);                // a descriptor, or -1 with errno
  int (*ioctl)(int fd, unsigned long request, void *arg);  // 0 or more, or -1 with errno
  int (*close)(int fd);
};

// Replaces the system calls with ops (kept by pointer); null goes back to the system.
void peerdev_install(const PeerDevOps *ops);

[[nodiscard]] int peerdev_open(const char *path, int flags);
int peerdev_ioctl(int fd, unsigned long request, void *arg);
int peerdev_close(int fd);

// Owner of a device descriptor from peerdev_open.
class DevFd {
 public:
  DevFd() = default;
  explicit DevFd(int fd) : fd_(fd) {}
  ~DevFd() { reset(); }
  DevFd(DevFd &&o) noexcept : fd_(o.release()) {}
  DevFd &operator=(DevFd &&o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  DevFd(const DevFd &) = delete;
  DevFd &operator=(const DevFd &) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) (void)peerdev_close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace peer
