// The peer's seam to device drivers: open, ioctl and close of the board device and the channel
// driver. Paths are the production paths; peerdev_open re-roots them with rt::host_path.
//
// By default the calls go to the system. A test installs a table of its own (an in-process fake
// board) before the first call and removes it afterwards; main-thread use only.
#pragma once

#include "runtime/fd.h"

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

// Owner of a device descriptor from peerdev_open, closed through peerdev_close.
inline rt::Fd peerdev_fd(int fd) { return rt::Fd(fd, peerdev_close); }

}  // namespace peer
