// The web agent's start-up log, <root>/webagent/sysgen/webagent.log: plain lines of notes from
// the component and help code, emptied by the first line of each process.
#pragma once

#include <string>

namespace wa {

// Sets the log below root (the agent's root directory, e.g. /opt/veltra); the next line written
// starts the file anew.
void SetStartupLogPath(const std::string &root);
// The log's path ("" before SetStartupLogPath).
std::string GetStartupLogPath();

// Appends text and a line end. Nothing before SetStartupLogPath; a log that cannot be opened
// gives one line on standard error.
void writeLogFile(const std::string &text);

}  // namespace wa
