// The rows of a stock snmpwalk of one column, printed with -On -Oq.
#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace watest {

// (row suffix, value) for every line below the column; strings lose their quotes.
inline std::vector<std::pair<std::string, std::string>> walk_rows(const std::string &output,
                                                                  const std::string &column) {
  std::istringstream in(output);
  std::vector<std::pair<std::string, std::string>> rows;
  for (std::string line; std::getline(in, line);) {
    size_t blank = line.find(' ');
    if (line.rfind(column + ".", 0) != 0 || blank == std::string::npos) continue;
    std::string value = line.substr(blank + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    rows.emplace_back(line.substr(column.size() + 1, blank - column.size() - 1), value);
  }
  return rows;
}

}  // namespace watest
