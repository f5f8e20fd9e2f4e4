// Tag tables that extensions export under their names, so that any template can call them with
// a remote tag ("<!./webagent/Tag>").
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "webserver/services/form.h"

namespace wscore {
struct WBSOServer;
}

namespace wssvc {

// Registers rows (up to the first null Name) under name, replacing a table of that name
// (ignoring case). 0 registered or nothing to do (no rows), 1 no memory, 10 a row had no
// handler (the others are registered). Takes critical section 2.
int WBSOExportHtmlTags(wscore::WBSOServer *server, const char *name, const WBSOHtmlTag *rows);

// The first row of the table exported under name whose Name begins with tag (ignoring case),
// copied out under critical section 2: a render never reads a table that a replacement frees.
// False when there is none.
bool find_exported_tag(const wscore::WBSOServer *server, const char *name, const char *tag,
                       WBSOHtmlTag *row);

// The (table name, row name) of every exported row of server, in registration order; copied
// out under critical section 2.
std::vector<std::pair<std::string, std::string>> exported_tag_names(
    const wscore::WBSOServer *server);

// The first row of table (up to its null Name) whose Name begins with tag, ignoring case.
const WBSOHtmlTag *find_tag_row(const WBSOHtmlTag *table, const char *tag);

}  // namespace wssvc
