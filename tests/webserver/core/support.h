// Helpers of the web server core tests: debug output into a private file.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "tests/support/fixtures.h"
#include "webserver/core/debug.h"

namespace wscoretest {

// Turns debug output on into <root>/debug.bug with the console off and returns the path.
inline std::string open_debug_file(const sbxtest::TempRoot &root) {
  std::string path = root.root() + "/debug.bug";
  wscore::DebugOpen("", path.c_str(), -1);
  return path;
}

// The text of a debug file behind its 9-byte header.
inline std::string debug_text(const std::string &path) {
  std::string all = sbxtest::read_file(path);
  return all.size() > 9 ? all.substr(9) : std::string();
}

// Enables exactly the categories of mask (as a posted category form would).
inline void set_categories(unsigned mask) {
  std::string form;
  for (unsigned bit = 1; bit != 0; bit <<= 1)
    if (mask & bit) form += "category=" + std::to_string(bit) + "&";
  wscore::ParseDebugCategoriesForm(form.c_str());
}

// A print function of the page writers that appends to the std::string at context.
inline int print_to_string(void *context, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  char buf[4096];
  int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  static_cast<std::string *>(context)->append(buf);
  return n;
}

// How often what occurs in text.
inline size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

}  // namespace wscoretest
