#include "hostagent/storage.h"

#include <cstdio>
#include <cstring>

#include "runtime/fd.h"
#include "runtime/paths.h"

namespace hostagent {

namespace {

constexpr int PIECE = 128;  // /proc/devices is read in pieces of up to 127 characters

// 1 when some piece of /proc/devices contains `word`.
int devices_mention(const char *word) {
  rt::File f(fopen(rt::host_path("/proc/devices").c_str(), "re"));
  if (!f) return 0;
  char piece[PIECE];
  int found = 0;
  while (!found && fgets(piece, sizeof piece, f.get()) != nullptr)
    found = strstr(piece, word) != nullptr;
  return found;
}

int readable(const char *path) {
  return rt::File(fopen(rt::host_path(path).c_str(), "re")) != nullptr ? 1 : 0;
}

}  // namespace

int storage_driver_present(const char *driver) {
  if (strcmp(driver, "vltarray") == 0) return devices_mention("ida");
  if (strcmp(driver, "vltsa") == 0) return devices_mention("vltsa");
  if (strcmp(driver, "vltfc") == 0) return readable("/proc/scsi/vltfcTS");
  return 0;
}

}  // namespace hostagent
