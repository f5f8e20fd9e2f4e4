// /proc/stat lines from outside: the counter parser never reads past the line and leaves the
// counters alone when it refuses one; the busy share of any two snapshots is a percentage.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hostagent/cpu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string line(reinterpret_cast<const char *>(data), size);  // stops at an inner NUL
  hostagent::CpuCounters prev{1, 2, 3, 4}, cur = prev;
  if (!hostagent::cpu_parse_counters(line.c_str(), cur)) {
    if (cur.idle != 1 || cur.user != 2 || cur.system != 3 || cur.nice != 4) std::abort();
    return 0;
  }
  if (cur.nice != 0) std::abort();
  int busy = hostagent::cpu_busy_percent(cur, prev);
  if (busy < 0 || busy > 100) std::abort();
  return 0;
}
