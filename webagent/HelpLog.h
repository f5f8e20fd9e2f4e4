// The record of the help files the last merge used (sysgen/helpfile.log), so that an unchanged
// set of help files is not merged again.
#pragma once

#include <string>
#include <vector>

#include "webagent/HelpLogRecord.h"

namespace wa {

class HelpLog {
 public:
  // Reads the log; one that cannot be read counts as empty (and is noted).
  explicit HelpLog(const std::string &path);

  void Read();
  // True when the record is one of the last merge (same file, time and size): every record of
  // its file then leaves the recorded list and the record joins the confirmed list. Also true
  // for a record already confirmed.
  bool IsRecorded(const HelpLogRecord &record);
  // True when the list holds exactly the files of the last merge, with their times and sizes.
  bool IsUnchanged(const std::vector<HelpLogRecord> &list);
  // The list becomes the record of the last merge and is written.
  void Save(const std::vector<HelpLogRecord> &list);
  // Writes the confirmed records, then the recorded ones (mode 0664).
  void Write() const;

  const std::vector<HelpLogRecord> &GetRecorded() const { return recorded_; }

 private:
  std::string path_;
  std::vector<HelpLogRecord> confirmed_;
  std::vector<HelpLogRecord> recorded_;
};

}  // namespace wa
