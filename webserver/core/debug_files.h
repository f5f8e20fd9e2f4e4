// The process's debug file: whether one is written, its unique name under the default base's
// cache directory, the debug switch file debug.ini and the removal of old debug files.
#pragma once

#include <cstddef>

namespace wscore {

struct WBSOStartupConfig;
struct WBSOServer;
struct WBSORequest;

// 1 when <default base>/homepage/debug.frm or debug.zip exists, else 0; copies the default
// base into buffer (at most length - 1 characters, terminated) when one is given.
int CheckDebugForm(char *buffer, size_t length);

// Decides and creates the process's debug file and starts the debug output on it. A record's
// DebugOptions may be rewritten ("<i>" in debug mode). Without a record only debug mode opens
// a file. Does nothing once the process has a debug file.
void VltWbsoOpenDebugFile(WBSOStartupConfig *config);

// Applies <base>/homepage/debug.ini: printer switch and category toggles.
void RunDebugIni(const char *base);

// Server-support request 2003: opens the debug file when there is none yet, then copies its
// path into buffer (at most length - 1 characters, terminated) when one is given.
void GetDebugFileName(WBSORequest *request, char *buffer, size_t length);

// The process's debug file path, "" while there is none.
const char *debug_file_path();

// Deletes <ConfigBase>/cache/*.bug files last modified more than eight hours ago.
void DeleteOldDebugFiles(WBSOServer *server);

}  // namespace wscore
