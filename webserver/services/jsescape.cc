/*
 * Copies text byte by byte into a new string, replacing the bytes that a script or an HTML parser
 * could act on with backslash escapes in plain ASCII.
 */
#include "webserver/services/jsescape.h"

#include <cstdio>

namespace wssvc {

std::string js_escape(const char *text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; i++) {
    auto c = static_cast<unsigned char>(text[i]);
    // UTF-8 of U+2028 and U+2029: E2 80 A8 and E2 80 A9.
    if (c == 0xE2 && i + 2 < length && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    if (c < 0x20 || c == 0x7F || c == '\\' || c == '"' || c == '\'' || c == '<' || c == '>' ||
        c == '&') {
      char hex[5];
      // The unsigned byte keeps %02X at two digits: a line feed gives \x0A, four characters that
      // fill hex together with the NUL.
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
      continue;
    }
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace wssvc
