// The server's own tag table, searched after the request's form tags and the extension's table.
#pragma once

#include "webserver/services/form.h"

namespace wssvc {

// Rows in their lookup order, ended by a row whose Name is null; valid for the life of the
// process.
const WBSOHtmlTag *VltWbsoSystemTags();

}  // namespace wssvc
