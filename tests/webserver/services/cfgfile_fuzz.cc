// Server-process file bytes: the reader stays inside the data, and what it kept is written back
// into an image that reads the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "webserver/services/cfgfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  wssvc::WBSDHeader header;
  std::vector<wssvc::WBSORecord> records;
  wssvc::CfgImage r = wssvc::cfg_image_parse(data, size, &header, &records);
  if (r == wssvc::CfgImage::EMPTY || r == wssvc::CfgImage::BAD_HEADER) {
    if (!records.empty()) std::abort();
    return 0;
  }
  for (const auto &rec : records)
    if (strnlen(rec.Name, sizeof rec.Name) == sizeof rec.Name) std::abort();
  std::string image = wssvc::cfg_image_build(header, records);
  wssvc::WBSDHeader again_header;
  std::vector<wssvc::WBSORecord> again;
  if (wssvc::cfg_image_parse(image.data(), image.size(), &again_header, &again) !=
          wssvc::CfgImage::OK ||
      again.size() != records.size())
    std::abort();
  return 0;
}
