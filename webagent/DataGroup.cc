/*
 * Holds the groups in one process-wide map and fills it from ini files. LoadAll picks the files
 * and passes each to LoadFile, which lists the group names, reads a new group's levels through
 * ReadLevels, registers it with Create and hands its member tags to the loader. File order
 * matters, because a name already registered is skipped. The map has no lock, so making or
 * deleting groups must not overlap with lookups; only the levels are atomic.
 */
#include "webagent/DataGroup.h"

#include <map>
#include <memory>
#include <vector>

#include "webagent/Component.h"
#include "webagent/DataGroupLoader.h"
#include "webagent/IniFile.h"
#include "webagent/MessageTable.h"
#include "webagent/UnixDef.h"

namespace wa {

static constexpr int DEFAULT_READ_LEVEL = 2;
static constexpr int DEFAULT_WRITE_LEVEL = 0;
static constexpr int MAX_LEVEL = 4;

struct DataGroupDeleter {
  void operator()(DataGroup *g) const { delete g; }
};

namespace {
// Made at start-up and deleted at shutdown by one thread; never destroyed itself so that it
// stays valid while the process exits.
using Registry = std::map<std::string, std::unique_ptr<DataGroup, DataGroupDeleter>>;
Registry &registry() {
  static Registry *r = new Registry;
  return *r;
}
bool valid_level(int level) { return level >= 0 && level <= MAX_LEVEL; }
}  // namespace

DataGroup::DataGroup(const std::string &name, int read_level, int write_level)
    : name_(name), read_level_(read_level), write_level_(write_level) {}

DataGroup *DataGroup::Create(const std::string &name, int read_level, int write_level) {
  // The lookup inserts an empty slot for a new name, which the next line fills. An existing group
  // keeps its old levels and the arguments are dropped.
  auto &slot = registry()[name];
  if (!slot) slot.reset(new DataGroup(name, read_level, write_level));
  return slot.get();
}

DataGroup *DataGroup::Find(const std::string &name) {
  auto it = registry().find(name);
  return it == registry().end() ? nullptr : it->second.get();
}

bool DataGroup::Exists(const std::string &name) { return Find(name) != nullptr; }

size_t DataGroup::Count() { return registry().size(); }

DataGroup *DataGroup::First() {
  return registry().empty() ? nullptr : registry().begin()->second.get();
}

DataGroup *DataGroup::Next(const std::string &name) {
  auto it = registry().find(name);
  // The iterator moves only after the name was found, since stepping past end() is undefined.
  if (it == registry().end() || ++it == registry().end()) return nullptr;
  return it->second.get();
}

// Frees the groups themselves, so pointers obtained earlier from Create, Find, First or Next
// dangle afterwards.
void DataGroup::DeleteAll() { registry().clear(); }

void DataGroup::SetReadLevel(int level) {
  if (valid_level(level)) read_level_ = level;
}

void DataGroup::SetWriteLevel(int level) {
  if (valid_level(level)) write_level_ = level;
}

void DataGroup::ReadLevels(const std::string &path, const std::string &section, int &read_level,
                           int &write_level) {
  read_level = DEFAULT_READ_LEVEL;
  write_level = DEFAULT_WRITE_LEVEL;
  IniFile ini(path);
  for (auto [id, level] : {std::pair<int, int *>{IDS_CONFIG_READ_ACCESS, &read_level},
                           std::pair<int, int *>{IDS_CONFIG_WRITE_ACCESS, &write_level}}) {
    std::string text = ini.GetValue(section, LoadString2(id));
    if (text.empty()) continue;
    int v = TextToInt(text);
    // A read key of 9 fails the check and leaves the default 2, while 0 is stored and closes the
    // group for reading.
    if (valid_level(v)) *level = v;
  }
}

void DataGroup::LoadAll(const DataGroupLoader &loader) {
  const std::string &dir = loader.GetDirectory();
  LoadFile(loader, dir + LoadString2(IDS_CONFIG_FILE));
  for (const auto &c : Component::List()) LoadFile(loader, Component::GetPath() + c->GetFile());
  FindData d;
  FindHandle h = FindFirstFile(dir + LoadString2(IDS_EXT_CONFIG_FILE), d);
  // FindNextFile answers 0 while there is another match; without a first match the body never
  // runs.
  for (bool more = h.valid(); more; more = FindNextFile(h, d) == 0) LoadFile(loader, dir + d.name);
  FindClose(h);
}

void DataGroup::LoadFile(const DataGroupLoader &loader, const std::string &path) {
  IniFile ini(path);
  // The names are collected before any group is read, because the member loop below reuses ini and
  // p for a walk of its own.
  std::vector<std::string> names;
  IniPair p;
  for (bool more = ini.FirstKey(LoadString2(IDS_CONFIG_GROUPS), p); more; more = ini.NextKey(p)) {
    if (!p.key.empty()) names.push_back(p.key);
  }
  const std::string read_key = LoadString2(IDS_CONFIG_READ_ACCESS);
  const std::string write_key = LoadString2(IDS_CONFIG_WRITE_ACCESS);
  for (const std::string &name : names) {
    if (Exists(name)) continue;  // the first definition wins, members included
    int read_level = 0;
    int write_level = 0;
    ReadLevels(path, name, read_level, write_level);
    DataGroup *group = Create(name, read_level, write_level);
    for (bool more = ini.FirstKey(name, p); more; more = ini.NextKey(p)) {
      // A member is a key without a value. A level key with a number drops out here, but one left
      // empty would pass, so both level names are compared as well, ignoring case.
      if (p.key.empty() || !p.value.empty()) continue;
      if (stricmp(p.key.c_str(), read_key.c_str()) == 0) continue;  // levels, not members
      if (stricmp(p.key.c_str(), write_key.c_str()) == 0) continue;
      loader.Bind(p.key, *group);
    }
  }
}

}  // namespace wa
