// VLTWBSD.CFG image: size words checked against the exact record sizes and the bytes left.
#include "webserver/services/cfgfile.h"

#include <cstring>

namespace wssvc {

CfgImage cfg_image_parse(const void *bytes, size_t size, WBSDHeader *header,
                         std::vector<WBSORecord> *records) {
  records->clear();
  *header = WBSDHeader{};
  const auto *p = static_cast<const unsigned char *>(bytes);
  if (size == 0) return CfgImage::EMPTY;
  if (size < CFG_HEADER_SIZE) return CfgImage::BAD_HEADER;
  memcpy(header, p, sizeof *header);
  // The bytes are already in *header at this point, so a wrong size word has to clear them again.
  if (header->Size.get() != CFG_HEADER_SIZE) {
    *header = WBSDHeader{};
    return CfgImage::BAD_HEADER;
  }
  header->SystemName[sizeof header->SystemName - 1] = '\0';
  header->DeviceId[sizeof header->DeviceId - 1] = '\0';
  // An image of 840 bytes (144 + 2 * 348) gives two records. With 841, the one byte left cannot
  // hold a size word: the result is BAD_RECORD and both records are kept.
  for (size_t at = CFG_HEADER_SIZE; at < size;) {
    if (size - at < 4) return CfgImage::BAD_RECORD;
    rt::le_u32 word;
    memcpy(word.b, p + at, 4);
    if (word.get() == 0) break;
    if (word.get() != CFG_RECORD_SIZE || size - at < CFG_RECORD_SIZE ||
        records->size() >= CFG_MAX_RECORDS)
      return CfgImage::BAD_RECORD;
    WBSORecord r;
    memcpy(&r, p + at, sizeof r);
    r.Name[sizeof r.Name - 1] = '\0';
    r.ProcessTag[sizeof r.ProcessTag - 1] = '\0';
    records->push_back(r);
    at += CFG_RECORD_SIZE;
  }
  return CfgImage::OK;
}

// Size words are written as given. The caller must fill them in, or cfg_image_parse rejects the
// image or, at a record size of 0, stops early.
std::string cfg_image_build(const WBSDHeader &header, const std::vector<WBSORecord> &records) {
  std::string image(reinterpret_cast<const char *>(&header), sizeof header);
  for (const WBSORecord &r : records) image.append(reinterpret_cast<const char *>(&r), sizeof r);
  return image;
}

}  // namespace wssvc
