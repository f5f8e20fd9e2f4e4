// Description files from outside: every line is taken or skipped without reading past it, and a
// description counts as complete only with all five texts and a ProductID.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hostagent/appliance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  hostagent::ApplianceInfo info;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    if (!hostagent::appliance_parse_line(line, info)) std::abort();
    text.remove_prefix(line.size());
  }
  bool complete = info.product_name && info.lomx_version && info.lomx_name && info.os_version &&
                  info.os_name && info.product_id != hostagent::PRODUCT_ID_ABSENT;
  if (complete != hostagent::appliance_complete(info)) std::abort();
  return 0;
}
