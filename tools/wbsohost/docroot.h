// Files below a document root for the test host's -w, served through an extension registered
// at "/": a URL that no extension with a longer name takes maps to a file below the root.
#pragma once

#include <cstdint>

namespace wscore {
struct IsapiECB;
struct WBSOServer;
}  // namespace wscore

namespace wbsohost {

// The directory served ("" = none); set before requests are served.
void set_document_root(const char *directory);

// The extension procedure: the file of the URL, 403 for a URL with "..", 404 for one that is not
// a path below the root or names no file, 413 for a path that is too long (with the too-long
// result).
uint32_t serve_file(wscore::IsapiECB *ecb);

// Registers serve_file at "/"; false when the registry refuses it.
bool register_files(wscore::WBSOServer *server);

}  // namespace wbsohost
