// A reader of Windows-style ini files: "[section]" lines and "key=value" lines.
//
// Section names are found without regard to case anywhere in a line; keys and values keep
// their blanks and their case, and keys are compared without regard to case. Lines are at most
// 2047 characters; a longer one ends the reading of the file. One thread uses a reader.
#pragma once

#include <fstream>
#include <string>

namespace wa {

struct IniPair {
  std::string key;
  std::string value;
};

class IniFile {
 public:
  explicit IniFile(const std::string &path);

  bool IsOpen() const { return opened_; }

  // The key's value in the section; "" when the file, the section or the key is missing.
  std::string GetValue(const std::string &section, const std::string &key);

  // Positions at the section and reads its first key. False when there is none.
  bool FirstKey(const std::string &section, IniPair &pair);
  // The next key of the section: false at the next section's line or at the end of the file.
  // A line is split at runs of '=', CR and LF; the first part is the key, the second the value;
  // a line with no part is passed over.
  bool NextKey(IniPair &pair);

 private:
  bool read_line(std::string &line);

  std::ifstream in_;
  bool opened_;
  bool outside_ = true;  // reading is outside the wanted section
};

}  // namespace wa
