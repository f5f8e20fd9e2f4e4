// The steps of the user list that the file store shares with the list builder.
#pragma once

#include <vector>

#include "webserver/services/acl.h"

namespace wssvc {

// Both run with sections 6 and 2 held, so that the list never changes under a reader of
// section 6 and the file operations of one process follow each other.

// The list from the installed ini accounts, or the built-in accounts without passwords.
std::vector<AclRecord> acl_default_list(wscore::WBSOServer *server);

// Installs a copy of records (plus the end record) as the server's list and frees the
// previous one.
void acl_install(wscore::WBSOServer *server, const std::vector<AclRecord> &records);

}  // namespace wssvc
