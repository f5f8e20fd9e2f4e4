/*
 * Sends device calls through one table of function pointers, initially the system's; an installed
 * table also receives paths already re-rooted.
 */
#include "peer/peerdev.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "runtime/paths.h"

namespace peer {

namespace {

// Close-on-exec keeps device descriptors out of programs the process executes.
int system_open(const char *path, int flags) { return ::open(path, flags | O_CLOEXEC); }
int system_ioctl(int fd, unsigned long request, void *arg) { return ::ioctl(fd, request, arg); }
int system_close(int fd) { return ::close(fd); }

constexpr PeerDevOps SYSTEM_OPS = {system_open, system_ioctl, system_close};
// Not locked, so a swap must not overlap a device call.
const PeerDevOps *current = &SYSTEM_OPS;

}  // namespace

void peerdev_install(const PeerDevOps *ops) { current = ops != nullptr ? ops : &SYSTEM_OPS; }

int peerdev_open(const char *path, int flags) {
  return current->open(rt::host_path(path).c_str(), flags);
}

int peerdev_ioctl(int fd, unsigned long request, void *arg) {
  return current->ioctl(fd, request, arg);
}

int peerdev_close(int fd) { return current->close(fd); }

}  // namespace peer
