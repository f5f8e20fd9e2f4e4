// Mount tables of any content: no two rows share a mount point, and a table that names nothing
// leaves no row behind.
// The file-system statistics are a stand-in, so no real path is looked at.
#include <fcntl.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hostagent/fs.h"
#include "hostagent/hostsys.h"
#include "runtime/fd.h"
#include "tests/support/fixtures.h"
#include "tests/support/fuzz_file.h"

namespace {

int fake_statvfs(const char *, hostagent::FsStats *out) {
  *out = {4096, 1000, 400, 100, 50};
  return 0;
}

// Replaces the mount table's bytes in place: no directory made, no file renamed per input.
void put_mtab(const std::string &path, const uint8_t *data, size_t size) {
  rt::Fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.valid() || !rt::write_all(fd.get(), data, size)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static sbxtest::TempRoot root;
  static const std::string mtab = [] {
    root.write("host/etc/mtab", "");
    return root.host() + "/etc/mtab";
  }();
  sbxtest::fuzz_quiet_log();
  hostagent::hostsys().statvfs = fake_statvfs;
  put_mtab(mtab, data, size);
  (void)hostagent::do_filesys();

  hostagent::FsRow rows[64];
  int n = hostagent::filesys_rows(rows, 64);
  for (int i = 0; i < n && i < 64; ++i) {
    if (rows[i].mount_point == nullptr || rows[i].instance < 0) std::abort();
    for (int j = 0; j < i; ++j)
      if (std::strcmp(rows[i].mount_point, rows[j].mount_point) == 0) std::abort();
  }

  put_mtab(mtab, nullptr, 0);
  (void)hostagent::do_filesys();
  if (hostagent::filesys_rows(rows, 64) != 0) std::abort();
  hostagent::filesys_forget();
  return 0;
}
