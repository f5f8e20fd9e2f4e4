// /proc/meminfo lines from outside: a figure is either left as it was or set to a number of
// megabytes within the item's range.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hostagent/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string line(reinterpret_cast<const char *>(data), size);  // stops at an inner NUL
  hostagent::MemoryValues v;
  v.phys_size.set(-1);
  v.phys_free.set(-1);
  v.paging_size.set(-1);
  v.paging_free.set(-1);
  hostagent::memory_parse_line(line.c_str(), v);
  for (int32_t x : {v.phys_size.get(), v.phys_free.get(), v.paging_size.get(), v.paging_free.get()})
    if (x < -1) std::abort();
  return 0;
}
