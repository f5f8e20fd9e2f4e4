// Page archives for tests: local headers of stored (or, to be refused, deflated) entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wssvctest {

struct ZipEntry {
  std::string name;
  std::string data;
  uint16_t method = 0;
  // Another value goes into both size fields of the header, while the data is still written whole.
  uint32_t size_field = UINT32_MAX;  // UINT32_MAX: the data's length
};

inline void put16(std::string *out, uint16_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8));
}
// The low half goes first, so 0x04034b50 comes out as the bytes 50 4B 03 04, the mark of a local
// header.
inline void put32(std::string *out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v & 0xFFFF));
  put16(out, static_cast<uint16_t>(v >> 16));
}

inline std::string zip_of(const std::vector<ZipEntry> &entries) {
  std::string out;
  for (const ZipEntry &e : entries) {
    put32(&out, 0x04034b50);
    put16(&out, 10);
    put16(&out, 0);
    put16(&out, e.method);
    put16(&out, 0);
    put16(&out, 0);
    put32(&out, 0);
    uint32_t size =
        e.size_field == UINT32_MAX ? static_cast<uint32_t>(e.data.size()) : e.size_field;
    put32(&out, size);
    put32(&out, size);
    put16(&out, static_cast<uint16_t>(e.name.size()));
    // This length has to match the three letters appended after the name, or a reader would look
    // for the data in the wrong place.
    put16(&out, 3);
    out += e.name;
    out += "xyz";  // extra field
    out += e.data;
  }
  out += "PK\x01\x02 central directory follows";
  return out;
}

}  // namespace wssvctest
