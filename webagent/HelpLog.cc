/*
 * Decides whether the help files differ from those of the last merge. Reading fills the recorded
 * list; each file checked moves its record to the confirmed list, so what remains recorded
 * afterwards was not in the new set. Save replaces both lists with the new set and writes it.
 */
#include "webagent/HelpLog.h"

#include <fcntl.h>

#include <algorithm>
#include <fstream>

#include "runtime/fd.h"
#include "webagent/MessageTable.h"
#include "webagent/StartupLog.h"

namespace wa {

// Log lines are at most this long; a longer one ends the reading.
static constexpr size_t LOG_LINE_MAX = 127;

HelpLog::HelpLog(const std::string &path) : path_(path) { Read(); }

void HelpLog::Read() {
  recorded_.clear();
  std::ifstream in(path_);
  if (!in.is_open()) {
    writeLogFile(LoadString2(IDS_LOGMSG_FILEOPENERR) + path_);
    return;
  }
  char buf[LOG_LINE_MAX + 1];
  while (in.getline(buf, sizeof buf)) recorded_.emplace_back(std::string(buf));
}

bool HelpLog::IsRecorded(const HelpLogRecord &record) {
  auto same = [&](const HelpLogRecord &r) { return r.SameAs(record); };
  if (std::any_of(recorded_.begin(), recorded_.end(), same)) {
    // Equality here is by file alone, so duplicates of the file with another time or size go as
    // well and do not count as left over.
    std::erase_if(recorded_, [&](const HelpLogRecord &r) { return r == record; });
    confirmed_.push_back(record);
    return true;
  }
  return std::any_of(confirmed_.begin(), confirmed_.end(), same);
}

bool HelpLog::IsUnchanged(const std::vector<HelpLogRecord> &list) {
  for (const HelpLogRecord &r : list) {
    if (!IsRecorded(r)) return false;
  }
  // With a and b logged and just a in the list, b remains here and the answer is false.
  return recorded_.empty();
}

void HelpLog::Save(const std::vector<HelpLogRecord> &list) {
  // Write puts out both lists, so old confirmed records would otherwise be saved along with the
  // new ones.
  confirmed_.clear();
  recorded_ = list;
  Write();
}

void HelpLog::Write() const {
  rt::Fd fd(open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664));
  std::string out;
  for (const HelpLogRecord &r : confirmed_) out += r.ToLine();
  for (const HelpLogRecord &r : recorded_) out += r.ToLine();
  if (fd.get() < 0 || !rt::write_all(fd.get(), out.data(), out.size())) {
    writeLogFile(LoadString2(IDS_LOGMSG_FILEOPENERR) + path_);
  }
}

}  // namespace wa
