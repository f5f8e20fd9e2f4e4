// The shared server-process file VLTWBSD.CFG: every web server process of the host lists itself
// there with its name, number, port and version, and each rewrite drops the records of
// processes that are gone. A read enters critical section 4 and is always followed, in the
// same thread, by a write or a close, which leave it; the server holds the file open (and
// locked against the other processes) only in between.
#pragma once

#include <cstdint>

namespace wscore {
struct WBSOServer;
}

namespace wssvc {

inline constexpr char CFG_FILE_NAME[] = "VLTWBSD.CFG";

void VltWbsoReadConfiguration(wscore::WBSOServer *server);
void VltWbsoWriteConfiguration(wscore::WBSOServer *server);
void CloseConfiguration(wscore::WBSOServer *server);

// CloseConfiguration, then deletes the configuration base with everything below it. It refuses
// an empty base, "/", and a base that is a symbolic link or not a directory of this user; no
// symbolic link below it is followed.
void CloseConfigurationAndCaches(wscore::WBSOServer *server);

// The next session user id (the server's LastUser, then incremented). Caller holds section 2.
// The first id of each block of 64 claims the block: the file is read (a counter stored beyond
// ours by another process of this system moves ours there) and rewritten with the block's end.
uint32_t GetNextConfigurationId(wscore::WBSOServer *server);

// When the server does not hold the file open: stamps time slot slot (and slot 1, any change)
// with now, then rewrites the file. 0.
int VltWbsoUpdateConfigurationTime(wscore::WBSOServer *server, int slot);

// Marks the record of name for deletion and writes the file as a shutting-down server. 0.
int VltWbsoRemoveConfiguration(wscore::WBSOServer *server, const char *name);

// Start-up: when the file read last is of this system, take its ServerId, LastUser and
// DeviceId, and the ConfigurationId of the record with our own name. Between a read and its
// write.
void VltWbsoAdoptConfiguration(wscore::WBSOServer *server);

// Registers the extensions of every other process listed in the file (configuration).
void VltWbsoReloadOtherExtensions(wscore::WBSOServer *server);

}  // namespace wssvc
