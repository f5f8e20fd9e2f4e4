// The items of the JavaScript lists a rendered page holds, as the system tags print them.
#pragma once

#include <string>
#include <vector>

namespace wssvctest {

// The arguments of every "new Object<name>(...)" item of a rendered list, one vector per item.
inline std::vector<std::vector<std::string>> list_items(std::string page, const std::string &name) {
  std::erase(page, '\r');
  std::vector<std::vector<std::string>> out;
  const std::string open = "] = new Object" + name + "(";
  for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
    at += open.size();
    size_t end = page.find(");\n", at);
    if (end == std::string::npos) break;
    std::vector<std::string> fields;
    std::string args = page.substr(at, end - at);
    for (size_t from = 0;;) {
      size_t comma = args.find(",\n", from);
      fields.push_back(args.substr(from, comma - from));
      if (comma == std::string::npos) break;
      from = comma + 2;
    }
    out.push_back(fields);
  }
  return out;
}

}  // namespace wssvctest
