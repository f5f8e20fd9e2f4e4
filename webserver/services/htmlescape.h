// HTML escaping of text that must show as itself: < > & " ' become character references.
#pragma once

#include <cstddef>
#include <string>

namespace wssvc {

std::string html_escape(const char *text, size_t length);
inline std::string html_escape(const std::string &text) {
  return html_escape(text.data(), text.size());
}

}  // namespace wssvc
