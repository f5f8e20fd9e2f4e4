/*
 * Builds an escaped copy of exactly length bytes, embedded NULs included; text that is already
 * escaped is escaped again, so "&lt;" becomes "&amp;lt;".
 */
#include "webserver/services/htmlescape.h"

namespace wssvc {

std::string html_escape(const char *text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; i++) {
    switch (text[i]) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += text[i];
    }
  }
  return out;
}

}  // namespace wssvc
