// Extension file bytes: entries and their lists are read without overrun or unbounded
// allocation, and every entry read is written back into an image that reads the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "webserver/core/pool.h"
#include "webserver/services/exfile.h"

namespace {
uint32_t fuzz_root;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint32_t group = wscore::POOL_NEW_GROUP;
  wscore::VltWbsoCallocMemory(&fuzz_root, &group, 1, 1, "fuzz", __LINE__);
  wssvc::PoolPlace place{&fuzz_root, &group};
  size_t offset = 0;
  for (int n = 0; n < 64; n++) {
    size_t before = offset;
    wssvc::WBSOIsapiReference e;
    if (wssvc::ex_image_next(data, size, &offset, place, &e) != wssvc::ExRead::ENTRY) break;
    if (offset <= before || offset > size) std::abort();
    std::string image;
    wssvc::ex_image_append(e, &image);
    size_t at = 0;
    wssvc::WBSOIsapiReference back;
    if (wssvc::ex_image_next(image.data(), image.size(), &at, place, &back) !=
            wssvc::ExRead::ENTRY ||
        at != image.size() || strcmp(back.Name, e.Name) != 0 ||
        back.PropertiesCount != e.PropertiesCount || back.StatusCount != e.StatusCount)
      std::abort();
    wssvc::ex_free_lists(&back);
    wssvc::ex_free_lists(&e);
  }
  wscore::VltWbsoClearPool(fuzz_root, group, "fuzz", __LINE__);
  return 0;
}
