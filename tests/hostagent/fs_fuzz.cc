// Mount tables of any content: no two rows share a mount point, and a table that names nothing
// leaves no row behind.
// The file-system statistics are a stand-in, so no real path is looked at.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hostagent/fs.h"
#include "hostagent/hostsys.h"
#include "tests/support/fixtures.h"

namespace {

int fake_statvfs(const char *, hostagent::FsStats *out) {
  *out = {4096, 1000, 400, 100, 50};
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static sbxtest::TempRoot root;
  hostagent::hostsys().statvfs = fake_statvfs;
  root.write("host/etc/mtab", std::string(reinterpret_cast<const char *>(data), size));
  (void)hostagent::do_filesys();

  hostagent::FsRow rows[64];
  int n = hostagent::filesys_rows(rows, 64);
  for (int i = 0; i < n && i < 64; ++i) {
    if (rows[i].mount_point == nullptr || rows[i].instance < 0) std::abort();
    for (int j = 0; j < i; ++j)
      if (std::strcmp(rows[i].mount_point, rows[j].mount_point) == 0) std::abort();
  }

  root.write("host/etc/mtab", "");
  (void)hostagent::do_filesys();
  if (hostagent::filesys_rows(rows, 64) != 0) std::abort();
  hostagent::filesys_forget();
  return 0;
}
