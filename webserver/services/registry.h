// The extension registry: a list of WBSOIsapiReference in the server state, in registration
// order, holding this process's extensions and those that other server processes of the host
// saved in their extension files. A request's URL selects its entry here. Entries and their
// lists are pool memory of the server's root and group; the list changes under section 2.
#pragma once

#include <cstdint>

#include "webserver/services/extension.h"

namespace wscore {
struct WBSOServer;
struct WBSORequest;
}  // namespace wscore

namespace wssvc {

// More entries than this are refused: the registry and each extension file stay bounded.
inline constexpr uint32_t REGISTRY_MAX_ENTRIES = 256;

// FindIsapi mode flags; 0 is registration mode, which also removes duplicates of other owners.
inline constexpr uint32_t FIND_SLASH = 0x1;  // fall back to the owner's root extension
inline constexpr uint32_t FIND_NAME = 0x2;   // accept a match of the Name alone

// Registers an extension: 0; 2 when the server is null, Size is not sizeof the record or Name
// is empty; 1 when the registry is full.
int WBSORegisterIsapiExtension(wscore::WBSOServer *server, const WBSOIsapiExtension *extension);

// Registers or updates the entry for probe (which is completed first): 0, 1 (registry full) or
// 2 (no probe). *entry (may be null) receives the entry. Caller holds section 2.
int VltWbsoRegisterIsapiReference(wscore::WBSOServer *server, WBSOIsapiReference *probe,
                                  WBSOIsapiReference **entry);

// Completes probe, then returns the entry that matches it (script, full path, then by the
// flags Name and owner's root), or null; *tail (may be null) gets the last entry. Caller holds
// section 2.
WBSOIsapiReference *FindIsapi(wscore::WBSOServer *server, WBSOIsapiReference *probe,
                              WBSOIsapiReference **tail, uint32_t flags);

// The entry serving url, or null. Takes section 2.
WBSOIsapiReference *FindIsapiForUrl(wscore::WBSOServer *server, const char *url);

// Registers the request's script as an extension of ExtensionBase when that file exists; the
// entry, or null.
WBSOIsapiReference *AutoRegisterIsapi(wscore::WBSORequest *request);

// Binds the entry points: an entry without HttpExtensionProc and without File gets procedure
// (libraries are never loaded). A bound or new entry is asked for its version; the extension
// file is then saved. Caller holds section 2.
void LoadIsapiReference(wscore::WBSOServer *server, WBSOIsapiReference *entry,
                        wscore::HttpExtensionProcFn procedure, int is_new);

// Unlinks and frees entry; the entry after it. Caller holds section 2.
WBSOIsapiReference *RemoveIsapiReference(wscore::WBSOServer *server, WBSOIsapiReference *entry);
void FreeAllIsapiReferences(wscore::WBSOServer *server);

// Updates a status item of an extension (names compared ignoring case): 1 when something
// changed (the extension file is then saved), else 0. condition and status may be null.
int WBSOStatusUpdate(wscore::WBSOServer *server, const char *extension, const char *status_name,
                     uint32_t message_count, const WBSOMessage *messages, const uint32_t *condition,
                     const uint32_t *status);

// The length of the "/Proxy/a_b_c_d/port" prefix of url, or 0; address (4 bytes) and port may
// be null.
size_t ParseProxyUrl(const char *url, uint8_t *address, uint32_t *port);

// This process's proxy prefix "/Proxy/a_b_c_d/port" into out (60 bytes).
void own_redirect(wscore::WBSOServer *server, char *out, size_t size);

// Debug dumps, written while the "configuration" category is on.
void DumpIsapiReference(const char *label, const WBSOIsapiReference *entry);
void DumpIsapiExtension(const char *label, const WBSOIsapiExtension *extension);

}  // namespace wssvc
