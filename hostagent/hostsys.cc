#include "hostagent/hostsys.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include "runtime/lib.h"

namespace hostagent {

namespace {

int real_statvfs(const char *path, FsStats *out) {
  struct statvfs st;
  if (::statvfs(path, &st) != 0) return -1;
  out->frsize = st.f_frsize;
  out->blocks = st.f_blocks;
  out->bavail = st.f_bavail;
  out->files = st.f_files;
  out->ffree = st.f_ffree;
  return 0;
}

time_t real_now() { return time(nullptr); }

int real_run(const char *command, char *out, int *len) {
  return rt::process_linux_cmd(command, out, len);
}

// sleep() ends early on a signal; the pause is short enough that this does not matter.
void real_pause(unsigned seconds) { sleep(seconds); }

constexpr HostSys REAL = {real_statvfs, real_now, real_run, real_pause};

HostSys g_sys = REAL;

}  // namespace

HostSys &hostsys() { return g_sys; }

void hostsys_reset() { g_sys = REAL; }

}  // namespace hostagent
