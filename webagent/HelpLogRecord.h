// One line of helpfile.log: a help file's path, last-write time and size, as decimal texts.
#pragma once

#include <string>

namespace wa {

class HelpLogRecord {
 public:
  // From a helpfile.log line, split at tabs (missing fields stay empty).
  explicit HelpLogRecord(const std::string &line);
  HelpLogRecord(std::string file, std::string time, std::string size)
      : file_(std::move(file)), time_(std::move(time)), size_(std::move(size)) {}

  const std::string &GetFile() const { return file_; }
  const std::string &GetTime() const { return time_; }
  const std::string &GetSize() const { return size_; }

  // The line as written: file, TAB, time, TAB, size, TAB, line end.
  std::string ToLine() const;
  // The same file with the same time and size.
  bool SameAs(const HelpLogRecord &o) const {
    return file_ == o.file_ && time_ == o.time_ && size_ == o.size_;
  }

  // Records are ordered by file alone.
  bool operator==(const HelpLogRecord &o) const { return file_ == o.file_; }
  bool operator<(const HelpLogRecord &o) const { return file_ < o.file_; }

 private:
  std::string file_;
  std::string time_;
  std::string size_;
};

}  // namespace wa
