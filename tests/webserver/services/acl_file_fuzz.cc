// Access-control file bytes from disk: the reader never overruns, and an image it accepts is
// rebuilt byte for byte from the records it returned.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "webserver/services/acl_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<wssvc::AclRecord> records;
  wssvc::AclImage r = wssvc::acl_image_parse(data, size, &records);
  if (r != wssvc::AclImage::OK) {
    if (!records.empty()) std::abort();
    return 0;
  }
  if (records.size() < 2) std::abort();
  records.push_back(wssvc::AclRecord{});
  std::string image = wssvc::acl_image_build(records.data());
  if (image.size() != size || memcmp(image.data(), data, size) != 0) std::abort();
  for (const wssvc::AclRecord &rec : records)
    if (rec.Size.get() && !wssvc::FindUserGroup(rec.Group)) std::abort();
  return 0;
}
