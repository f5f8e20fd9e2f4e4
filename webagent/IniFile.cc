/*
 * Looks up keys in an ini file by scanning it afresh for each section. FirstKey rewinds and finds
 * the section's line, NextKey reads on from there, and GetValue drives both. The stream position
 * and the outside_ flag carry the state between calls, so walks through two sections cannot be
 * interleaved.
 */
#include "webagent/IniFile.h"

#include <algorithm>
#include <cctype>

#include "webagent/UnixDef.h"

namespace wa {

static constexpr size_t LINE_MAX_CHARS = 2047;

IniFile::IniFile(const std::string &path) : in_(path), opened_(in_.is_open()) {}

// One line without its line end. False at the end of the file and for a line over the limit,
// which leaves the stream failed so that nothing more is read.
bool IniFile::read_line(std::string &line) {
  char buf[LINE_MAX_CHARS + 1];
  if (!in_.getline(buf, sizeof buf)) return false;
  line.assign(buf);
  return true;
}

static std::string lower(std::string text) {
  // tolower needs a non-negative value, hence the unsigned char.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool IniFile::FirstKey(const std::string &section, IniPair &pair) {
  if (opened_) {
    std::string pattern = lower("[" + section + "]");
    // An earlier read to the end leaves the stream failed, and seekg would then do nothing.
    in_.clear();
    in_.seekg(0);
    std::string line;
    while (read_line(line)) {
      if (lower(line).find(pattern) != std::string::npos) {
        outside_ = false;
        break;
      }
    }
  }
  return NextKey(pair);
}

bool IniFile::NextKey(IniPair &pair) {
  pair.key.clear();
  pair.value.clear();
  if (!opened_ || outside_) return false;
  static constexpr const char SEPARATORS[] = "=\r\n";
  std::string line;
  while (read_line(line)) {
    // A '[' anywhere in the line ends the section.
    if (line.find('[') != std::string::npos) {
      outside_ = true;
      return false;
    }
    size_t key_start = line.find_first_not_of(SEPARATORS);
    if (key_start == std::string::npos) continue;
    size_t key_end = line.find_first_of(SEPARATORS, key_start);
    // "path=a=b" gives key "path" and value "a"; "path=" gives an empty value.
    pair.key = line.substr(key_start, key_end - key_start);
    if (key_end != std::string::npos) {
      size_t value_start = line.find_first_not_of(SEPARATORS, key_end);
      if (value_start != std::string::npos) {
        size_t value_end = line.find_first_of(SEPARATORS, value_start);
        pair.value = line.substr(value_start, value_end - value_start);
      }
    }
    return true;
  }
  return false;
}

std::string IniFile::GetValue(const std::string &section, const std::string &key) {
  if (!opened_) return "";
  IniPair pair;
  for (bool more = FirstKey(section, pair); more; more = NextKey(pair)) {
    // The first of several equal keys wins.
    if (stricmp(pair.key.c_str(), key.c_str()) == 0) return pair.value;
  }
  return "";
}

}  // namespace wa
