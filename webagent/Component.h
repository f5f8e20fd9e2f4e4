// The installed web components: one per ini file of the web-agent directory with an
// [AgentConfiguration] section, kept in a fixed order (other makers' first, then the maker's
// own "vl..." files, each by file name). At start-up their help is merged into sysgen.
//
// The component list is built at start-up by one thread and only read afterwards.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace wa {

class Component {
 public:
  // The texts of a component: its ini file's name and the ten keys of its section.
  struct Fields {
    std::string file{}, name{}, manufacturer{}, version{}, link{}, description{}, mib{}, menu{},
        contents{}, index{}, map{};
  };

  // Adds a component at the end of the list; every field but the version gets '/' for '\'.
  static Component *Add(Fields fields);

  const std::string &GetFile() const { return f_.file; }
  const std::string &GetName() const { return f_.name; }
  const std::string &GetMfr() const { return f_.manufacturer; }
  const std::string &GetVer() const { return f_.version; }
  const std::string &GetLnk() const { return f_.link; }
  const std::string &GetDesc() const { return f_.description; }
  const std::string &GetMib() const { return f_.mib; }
  const std::string &GetMenu() const { return f_.menu; }
  const std::string &GetCntnts() const { return f_.contents; }
  const std::string &GetIdx() const { return f_.index; }
  const std::string &GetMap() const { return f_.map; }
  // The component directory, the same for every component (ends with '/').
  static const std::string &GetPath();

  // The whole start-up: reset sysgen, read every "*.ini" but vltwbsd.ini, sort, merge the help.
  // directory is the web-agent directory and ends with '/'.
  static void LoadAll(const std::string &directory);
  // Adds the component of directory + file when its [AgentConfiguration] has a key.
  static void ReadIni(const std::string &directory, const std::string &file);
  static void Sort();
  static bool IsMakerComponent(const std::string &file);
  static bool Less(const Component &a, const Component &b);

  static size_t Count();
  // Iteration with the one shared cursor (one iteration at a time); First resets it.
  static Component *First();
  static Component *Next();
  // The list itself, for iterations that must not disturb the cursor.
  static const std::vector<std::unique_ptr<Component>> &List();
  static bool Exists(const std::string &file);
  // File names are the same when they differ only in case.
  static bool IsSameFile(const std::string &a, const std::string &b);
  static void DeleteAll();

  // Removes the language directories of sysgen (with the merged help in them) and the record of
  // the last merge, so the help is merged anew; makes sysgen (mode 0700) when missing.
  static void ResetSysgenDir(const std::string &path);
  static void MergeHelp(const std::string &sysgen);
  static void MergeHelpIndexes(const std::string &language, const std::string &sysgen);
  static void MergeHelpMaps(const std::string &sysgen);

 private:
  explicit Component(Fields fields) : f_(std::move(fields)) {}
  Fields f_;
};

// path with language ("/eng") inserted before its file name.
std::string InsertLanguageDir(const std::string &path, const std::string &language);
// Whether the directory search finds the path.
bool FileExists(const std::string &path);
// The found file's last-write time and size as unsigned decimal texts.
bool GetFileTimeAndSize(const std::string &path, std::string &time, std::string &size);
std::string ForwardSlashes(std::string text);

}  // namespace wa
