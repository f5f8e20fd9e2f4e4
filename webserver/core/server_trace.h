// Debug lines of the server module: one test of the output and the categories, then the line.
#pragma once

#include "webserver/core/debug.h"

// SERVER_TRACE(mask, format, ...): while output is on, writes the line when any category of
// mask is enabled; the arguments are not evaluated otherwise.
#define SERVER_TRACE(mask, ...)                                             \
  do {                                                                      \
    if (::wscore::DebugLineWanted(mask)) ::wscore::DebugPrint(__VA_ARGS__); \
  } while (0)

#include <ctime>
#include <string>

namespace wscore {

// The ctime text of now, line end included, for lines that report a time.
inline std::string ctime_now() {
  time_t now = time(nullptr);
  char buf[32];
  return ctime_r(&now, buf) ? buf : "\n";
}

}  // namespace wscore
