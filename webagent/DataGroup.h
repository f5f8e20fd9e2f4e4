// Data groups: named sets of page tags that share read and write levels (0 to 4; reading
// needs a level above 0, and so does writing).
//
// The group registry owns the groups, ordered by name byte by byte. Groups are made at start-up
// (LoadAll) and deleted at shutdown; their levels are set for each page request, one request at
// a time, and may be read on any thread.
#pragma once

#include <atomic>
#include <string>

namespace wa {

class DataGroupLoader;

class DataGroup {
 public:
  // Makes the group and puts it into the registry; a group of that name that exists already is
  // returned as it is.
  static DataGroup *Create(const std::string &name, int read_level, int write_level);

  static DataGroup *Find(const std::string &name);
  static bool Exists(const std::string &name);
  static size_t Count();
  // The first group in name order, and the one after the named group; null at the end and for
  // an unknown name.
  static DataGroup *First();
  static DataGroup *Next(const std::string &name);
  static void DeleteAll();

  const std::string &GetName() const { return name_; }
  int GetReadLevel() const { return read_level_; }
  int GetWriteLevel() const { return write_level_; }
  // Levels outside 0 to 4 are ignored.
  void SetReadLevel(int level);
  void SetWriteLevel(int level);
  bool CanRead() const { return read_level_ > 0; }
  bool CanWrite() const { return write_level_ > 0; }

  // The "read" and "write" keys of the ini file's section: 2 and 0 unless a key holds a number
  // from 0 to 4 (a text without digits counts as 0).
  static void ReadLevels(const std::string &path, const std::string &section, int &read_level,
                         int &write_level);
  // Reads webagent.ini, then each component's ini file, then every "*.dgp" file of the
  // directory. The first definition of a group wins; later ones are skipped whole.
  static void LoadAll(const DataGroupLoader &loader);
  static void LoadFile(const DataGroupLoader &loader, const std::string &path);

 private:
  DataGroup(const std::string &name, int read_level, int write_level);
  friend struct DataGroupDeleter;

  std::string name_;
  std::atomic<int> read_level_;
  std::atomic<int> write_level_;
};

}  // namespace wa
