/*
 * Keeps the device calls in a replaceable table: hostdev() returns a reference to g_dev, so
 * assigning a member redirects later calls until hostdev_reset copies REAL back.
 */
#include "hostagent/hostdev.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "runtime/paths.h"

namespace hostagent {

namespace {

// No mode is passed, so flags must not include O_CREAT.
int real_open(const char *path, int flags) {
  return ::open(rt::host_path(path).c_str(), flags | O_CLOEXEC);
}

int real_ioctl(int fd, unsigned long request, void *arg) { return ::ioctl(fd, request, arg); }

int real_close(int fd) { return ::close(fd); }

constexpr HostDev REAL = {real_open, real_ioctl, real_close};

HostDev g_dev = REAL;

}  // namespace

HostDev &hostdev() { return g_dev; }

void hostdev_reset() { g_dev = REAL; }

}  // namespace hostagent
