// Output of the host agent's shell pipelines, read to its end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hostagent {

inline constexpr size_t CMDOUT_LINE_MAX = 8191;  // longer lines are cut

// Runs `command` with /bin/sh -c, signals at their defaults and none blocked, and reads its
// standard output to the end into *out. Its standard error goes to /dev/null: a tool's
// complaints are not log lines of the agent. 0 once the command was started and its output
// read, whatever its exit status; -1 when the pipe or the process could not be started or
// the read failed.
[[nodiscard]] int cmdout_read(const char *command, std::string *out);

// The lines of `text` without their line ends, each cut to CMDOUT_LINE_MAX characters. A last
// line without a line end counts; an empty text has no lines.
std::vector<std::string> cmdout_lines(std::string_view text);

}  // namespace hostagent
