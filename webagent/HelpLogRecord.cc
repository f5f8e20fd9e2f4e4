/*
 * Turns a log line into three text fields and back: the tab ToLine puts after the size ends that
 * field, and the constructor ignores what follows.
 */
#include "webagent/HelpLogRecord.h"

namespace wa {

HelpLogRecord::HelpLogRecord(const std::string &line) {
  std::string *fields[] = {&file_, &time_, &size_};
  size_t at = 0;
  for (std::string *field : fields) {
    if (at > line.size()) break;
    size_t tab = line.find('\t', at);
    *field = line.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
    if (tab == std::string::npos) break;
    at = tab + 1;
  }
}

std::string HelpLogRecord::ToLine() const { return file_ + "\t" + time_ + "\t" + size_ + "\t\n"; }

}  // namespace wa
