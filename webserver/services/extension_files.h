// Extension files EX<id>.CFG: each server process saves its own registry entries to the file
// named by its ConfigurationId, and registers the entries of the other processes' files.
#pragma once

#include <cstdint>
#include <string>

#include "webserver/services/extension.h"

namespace wscore {
struct WBSOServer;
}

namespace wssvc {

// Larger extension files are not read.
inline constexpr size_t EX_FILE_LIMIT = 8u << 20;

// "<ConfigBase>/EX" + six base-32 digits of id + ".CFG".
std::string ex_file_path(wscore::WBSOServer *server, uint32_t configuration_id);

// Writes every entry whose Redirect is this process's own (at most the registry's cap) to its
// file; the file is not touched when there is none. False when the file could not be
// replaced (a full disk, say): the old one is left whole. Caller holds section 2.
bool VltWbsoSaveIsapiExtension(wscore::WBSOServer *server);

// Registers the entries of process configuration_id's file, which listens on port (-1: that
// process was removed; its entries get HostInetPort "-1"). A file of another host, or whose
// owner no longer listens, is deleted; a damaged entry ends the reading and deletes nothing.
// Caller holds section 2.
void VltWbsoReloadIsapiExtension(wscore::WBSOServer *server, uint32_t configuration_id, int port);

// 1 when process configuration_id's file holds an entry with entry's HostInetPort and Name.
int IsExtensionInFile(wscore::WBSOServer *server, uint32_t configuration_id,
                      const WBSOIsapiReference *entry);

}  // namespace wssvc
