/*
 * Reads and replaces small whole files at the registry root, addressed by bare name. A save writes
 * a temporary file and swaps it in by rename, so a reader that opens the path finds either the old
 * content or the new, not a mixture.
 */
#include "hostagent/rootfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/errtext.h"
#include "runtime/fd.h"
#include "runtime/log.h"
#include "runtime/paths.h"

namespace hostagent {

std::string root_file_path(const char *name) {
  return rt::suite_path(rt::REGISTRY_ROOT) + "/" + name;
}

ssize_t root_file_read(const char *name, void *buf, size_t cap) {
  std::string path = root_file_path(name);
  rt::Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return -1;
  size_t got = 0;
  auto *out = static_cast<unsigned char *>(buf);
  // read may deliver less than asked for, so it is repeated until cap bytes or the end of the
  // file; an interrupted call is retried.
  while (got < cap) {
    ssize_t n = read(fd.get(), out + got, cap - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  (void)fchmod(fd.get(), ROOT_FILE_MODE);
  return static_cast<ssize_t>(got);
}

int root_file_save(const char *who, const char *name, const void *bytes, size_t len) {
  std::string path = root_file_path(name);
  // In the target's own directory, since rename does not work across filesystems.
  std::string tmp = path + ".XXXXXX";
  rt::Fd raw(mkostemp(tmp.data(), O_CLOEXEC));  // mode 0600
  if (!raw.valid()) {
    int err = errno;
    rt::agentlog_printf("%s: mkostemp %s failed: %s\n", who, tmp.c_str(),
                        rt::error_text(err).c_str());
    return -1;
  }
  FILE *f = fdopen(raw.get(), "w");
  if (f == nullptr) {
    int err = errno;
    raw.reset();
    unlink(tmp.c_str());
    rt::agentlog_printf("%s: fdopen %s failed: %s\n", who, tmp.c_str(),
                        rt::error_text(err).c_str());
    return -1;
  }
  (void)raw.release();  // the stream owns it now; its fclose result is checked below
  bool ok = len == 0 || fwrite(bytes, 1, len, f) == len;
  // fflush comes first: fsync covers only what has left the stream's buffer.
  ok = ok && fflush(f) == 0 && fsync(fileno(f)) == 0;
  int err = ok ? 0 : errno;
  // fclose stands first in the test so the stream is closed in every case; an earlier error keeps
  // its own errno.
  if (fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(tmp.c_str());
    rt::agentlog_printf("%s: cannot save %s: %s\n", who, path.c_str(), rt::error_text(err).c_str());
    return -1;
  }
  return 0;
}

}  // namespace hostagent
