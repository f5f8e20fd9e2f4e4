// JavaScript string escaping for values the server's pages read in scripts: the value stays the
// same to the script, but can neither end its string nor its script block, nor open a tag.
#pragma once

#include <cstddef>
#include <string>

namespace wssvc {

// \ " ' < > & CR LF and other control characters as \xNN; U+2028 and U+2029 (which end a line
// in older scripts) as \u2028 and \u2029. The text between the quotes, without them.
std::string js_escape(const char *text, size_t length);
inline std::string js_escape(const char *text) {
  return text ? js_escape(text, std::char_traits<char>::length(text)) : std::string();
}
inline std::string js_escape(const std::string &text) {
  return js_escape(text.data(), text.size());
}

}  // namespace wssvc
