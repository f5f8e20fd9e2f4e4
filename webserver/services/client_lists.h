// The header lists of the HTTP client, shared by its request and response sides.
#pragma once

#include <cstdint>

#include "webserver/core/http_request.h"

namespace wssvc {

struct HttpClient;

enum HeaderMode : int {
  HEADER_JOIN = 0,    // a header of the same name (ignoring case) gets the value appended
  HEADER_APPEND = 1,  // always a new entry at the end
};

// Adds name and value, or the line split at its first ':' (nothing without one), to list in
// root and group. The entry added or joined, or null.
wscore::HttpHeader *AddHeaderToList(uint32_t *root, uint32_t *group, wscore::HttpHeader **list,
                                    const char *name, const char *line, const char *value,
                                    const char *separator, HeaderMode mode);
// Appends a response header line to the client's response header list.
void VltWbsoAddHeaderToTable(HttpClient *client, const char *line);

}  // namespace wssvc
