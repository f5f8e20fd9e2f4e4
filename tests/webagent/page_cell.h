// The cells of the web agent's pages, as the pages' templates mark them.
#pragma once

#include <string>

namespace watest {

// The text of a cell of the agent's pages; "<none>" when the page has no such cell.
inline std::string cell(const std::string &page, const std::string &id) {
  std::string open = "<td id=\"" + id + "\">";
  size_t at = page.find(open);
  if (at == std::string::npos) return "<none>";
  at += open.size();
  return page.substr(at, page.find("</td>", at) - at);
}

}  // namespace watest
