// The access log VLTWBSD.LOG: one line per status line while the option RequestLogging is on.
#pragma once

#include <string>

namespace wscore {

struct WBSORequest;

inline constexpr const char *ACCESS_LOG_NAME = "VLTWBSD.LOG";

// The line for a status code: "%08X[%3d] %3d %s %s:%s %s " and the request line, CR LF.
std::string FormatAccessLogLine(const WBSORequest *request, int code);
// Appends that line when the server logs requests; a log that cannot be opened within 3 s is
// skipped for this line.
void WriteAccessLog(WBSORequest *request, int code);

}  // namespace wscore
