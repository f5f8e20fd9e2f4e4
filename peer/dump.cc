#include "peer/dump.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "peer/regname.h"
#include "peer/state.h"
#include "runtime/log.h"
#include "runtime/obj.h"

namespace peer {

int do_dump_object(const char *name, size_t length) {
  size_t n = strnlen(name, length);
  // The name comes from a mail: only a name that stays below the registry root is opened.
  if (!registry_name_ok(name, n)) {
    rt::agentlog_printf("%s: do_dump_object: not a registry name\n", PROGRAM_NAME);
    return -1;
  }
  char path[REGISTRY_NAME_MAX + 1];
  std::memcpy(path, name, n);
  path[n] = '\0';
  rt::obj_header *record = rt::read_obj_file(path);
  if (record == nullptr) {
    std::printf("Can't find object: %s\n", path);
    std::fflush(stdout);
    return -1;
  }
  rt::dump_obj(stdout, record, 1);
  std::free(record);
  return 0;
}

}  // namespace peer
