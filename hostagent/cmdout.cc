/*
 * Runs a shell command and collects its output, and cuts such text into lines.
 */
#include "hostagent/cmdout.h"

#include "runtime/process.h"

namespace hostagent {

int cmdout_read(const char *command, std::string *out) {
  out->clear();
  rt::RunResult r = rt::shell_run(command, rt::ShellErr::DISCARD,
                                  [out](const char *data, size_t len) { out->append(data, len); });
  return r == rt::RunResult::OK ? 0 : -1;
}

std::vector<std::string> cmdout_lines(std::string_view text) {
  std::vector<std::string> lines;
  // A final line end leaves nothing after remove_prefix, so "a", "b" each with a line end give two
  // lines, not three.
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    lines.emplace_back(line.substr(0, CMDOUT_LINE_MAX));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace hostagent
