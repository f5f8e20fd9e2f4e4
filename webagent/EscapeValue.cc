#include "webagent/EscapeValue.h"

#include <cstdio>

namespace wa {

namespace {

bool is_lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

void append_reference(std::string &out, unsigned char b) {
  char ref[8];
  int n = std::snprintf(ref, sizeof ref, "&#%03u", unsigned(b));
  out.append(ref, size_t(n));
}

}  // namespace

std::string EscapeValue(const std::string &value) {
  std::string out;
  out.reserve(value.size());
  bool pair = false;  // the byte before was a lead byte whose trail byte is copied as it is
  for (size_t i = 0; i < value.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(value[i]);
    if (pair) {
      out += char(b);
      pair = false;
    } else if (is_lead_byte(b)) {
      if (i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) >= 0x40) {
        out += char(b);
        // A trail byte below 0x80 is plain ASCII to a browser that ignores the pair.
        pair = static_cast<unsigned char>(value[i + 1]) >= 0x80;
      }
    } else if (b < 0x20 || b > 0x7E || b == '<' || b == '"' || b == '\'' || b == '>' || b == '\\') {
      append_reference(out, b);
    } else {
      out += char(b);
    }
  }
  return out;
}

}  // namespace wa
