// Exported tag tables.
#include "webserver/services/exported_tags.h"

#include <strings.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "webserver/core/sections.h"

namespace wssvc {

namespace {

// Keeps one process-wide list of tag tables, each belonging to a server and a name. An export
// builds its table from the caller's rows, drops the table that had the same server and name, and
// appends the new one. A lookup finds the table first, then a row in it by prefix, and hands back
// a copy of that row. The list is used under CS_SERVER, so a lookup cannot run halfway through a
// replacement.
constexpr const char *TAG = "form";

struct ExportedTable {
  const wscore::WBSOServer *server;
  std::string name;
  std::vector<WBSOHtmlTag> rows;  // with a handler, then the end row
};

// In order of registration; under section 2.
std::vector<ExportedTable> &tables() {
  static std::vector<ExportedTable> list;
  return list;
}

bool same_name(const std::string &a, const char *b) {
  return a.size() == strlen(b) && strcasecmp(a.c_str(), b) == 0;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> exported_tag_names(
    const wscore::WBSOServer *server) {
  std::vector<std::pair<std::string, std::string>> names;
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  for (const ExportedTable &t : tables())
    if (t.server == server)
      for (const WBSOHtmlTag &row : t.rows)
        if (row.Name) names.emplace_back(t.name, row.Name);
  return names;
}

const WBSOHtmlTag *find_tag_row(const WBSOHtmlTag *table, const char *tag) {
  if (!table || !tag) return nullptr;
  size_t n = strlen(tag);
  // Row order decides between prefixes: with rows "Format" and "Form", the tag "form" gives n = 4
  // and returns "Format". An empty tag matches the first row.
  for (const WBSOHtmlTag *row = table; row->Name; row++)
    if (strncasecmp(row->Name, tag, n) == 0 && strlen(row->Name) >= n) return row;
  return nullptr;
}

int WBSOExportHtmlTags(wscore::WBSOServer *server, const char *name, const WBSOHtmlTag *rows) {
  if (!name || !rows) return 0;
  int result = 0;
  ExportedTable table{server, name, {}};
  for (const WBSOHtmlTag *row = rows; row->Name; row++) {
    if (row->Handler)
      table.rows.push_back(*row);
    else
      result = 10;
  }
  // When no row has a handler, result is 10 here, so the call goes on and an empty table replaces
  // the former one.
  if (table.rows.empty() && result == 0) return 0;
  // find_tag_row gets no count and stops only at this null Name.
  table.rows.push_back({nullptr, nullptr});
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  auto &list = tables();
  for (auto it = list.begin(); it != list.end();) {
    if (it->server == server && same_name(it->name, name))
      it = list.erase(it);
    else
      ++it;
  }
  try {
    list.push_back(std::move(table));
  } catch (const std::bad_alloc &) {
    return 1;
  }
  return result;
}

bool find_exported_tag(const wscore::WBSOServer *server, const char *name, const char *tag,
                       WBSOHtmlTag *row) {
  if (!name || !tag) return false;
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  for (const auto &t : tables()) {
    if (t.server != server || !same_name(t.name, name)) continue;
    const WBSOHtmlTag *found = find_tag_row(t.rows.data(), tag);
    // An export erases the former table of the same server and name, so no second one can match.
    if (!found) return false;
    *row = *found;
    return true;
  }
  return false;
}

}  // namespace wssvc
