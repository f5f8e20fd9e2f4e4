#include "peer/dump.h"

#include <cstdio>
#include <cstring>

#include "peer/regname.h"
#include "peer/state.h"
#include "runtime/log.h"

namespace peer {

int do_dump_object(const char *name, size_t length) {
  size_t n = strnlen(name, length);
  if (!registry_name_ok(name, n)) {
    rt::agentlog_printf("%s: do_dump_object: not a registry name\n", PROGRAM_NAME);
    return -1;
  }
  char path[REGISTRY_NAME_MAX + 1];
  std::memcpy(path, name, n);
  path[n] = '\0';
  std::printf("Can't find object: %s\n", path);
  std::fflush(stdout);
  return -1;
}

}  // namespace peer
