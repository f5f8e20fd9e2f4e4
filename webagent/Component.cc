/*
 * Keeps the process-wide component list and fills it at start-up. LoadAll stores the directory,
 * resets sysgen, turns ini files into entries through ReadIni and Add, sorts them and merges their
 * help last, because the merge walks the sorted list and takes the directory from GetPath. Lookups
 * by file name ignore case, while the sort order does not.
 */
#include "webagent/Component.h"

#include <algorithm>

#include "webagent/IniFile.h"
#include "webagent/MessageTable.h"
#include "webagent/StartupLog.h"
#include "webagent/UnixDef.h"

namespace wa {

namespace {
// Built at start-up by one thread, read afterwards; never destroyed so that it stays valid
// while the process exits.
struct Registry {
  // Held by pointer, so the addresses that Add, First and Next hand out stay good while the vector
  // grows or is sorted.
  std::vector<std::unique_ptr<Component>> list;
  size_t cursor = 0;
  std::string directory;
};
Registry &registry() {
  static Registry *r = new Registry;
  return *r;
}
}  // namespace

std::string ForwardSlashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

Component *Component::Add(Fields f) {
  for (std::string *field : {&f.file, &f.name, &f.manufacturer, &f.link, &f.description, &f.mib,
                             &f.menu, &f.contents, &f.index, &f.map}) {
    *field = ForwardSlashes(std::move(*field));
  }
  // The constructor is private, which rules out make_unique here.
  registry().list.push_back(std::unique_ptr<Component>(new Component(std::move(f))));
  return registry().list.back().get();
}

const std::string &Component::GetPath() { return registry().directory; }

void Component::LoadAll(const std::string &directory) {
  registry().directory = ForwardSlashes(directory);
  const std::string sysgen = directory + LoadString2(IDS_WEBAG_SYS_DIR);
  // Must come before MergeHelp: it deletes the record by which the merge would otherwise be
  // skipped.
  ResetSysgenDir(sysgen);
  const std::string server_ini = LoadString2(IDS_KAZ_CONFIG);
  FindData d;
  FindHandle h = FindFirstFile(directory + LoadString2(IDS_EXT_INI_FILE), d);
  for (bool more = h.valid(); more; more = FindNextFile(h, d) == 0) {
    if (stricmp(d.name, server_ini.c_str()) == 0) continue;
    ReadIni(directory, d.name);
    writeLogFile("Adding component " + directory + d.name);
  }
  FindClose(h);
  Sort();
  MergeHelp(sysgen);
}

void Component::ReadIni(const std::string &directory, const std::string &file) {
  IniFile ini(directory + file);
  const std::string section = LoadString2(IDS_CONFIG_CONFIG);
  IniPair first;
  // Only asks whether the section has a key at all; the pair itself is not used.
  if (!ini.FirstKey(section, first)) return;
  auto key = [&](int id) { return ini.GetValue(section, LoadString2(id)); };
  Add({file, key(IDS_INI_CFG_NAME), key(IDS_INI_CFG_MANUFACTURER), key(IDS_INI_CFG_VERSION),
       key(IDS_INI_CFG_LINK), key(IDS_INI_CFG_DESCRIPTION), key(IDS_INI_CFG_MIB),
       key(IDS_INI_CFG_MENU), key(IDS_INI_CFG_CONTENTS), key(IDS_INI_CFG_INDEX),
       key(IDS_INI_CFG_MAP)});
}

bool Component::IsMakerComponent(const std::string &file) {
  for (int id : {IDS_INI_START_VL, IDS_INI_START_VLT}) {
    if (file.starts_with(LoadString2(id))) return true;
  }
  return false;
}

bool Component::Less(const Component &a, const Component &b) {
  bool a_maker = IsMakerComponent(a.GetFile());
  bool b_maker = IsMakerComponent(b.GetFile());
  // When just one of the two is the maker's, the other goes first whatever the names: zeta.ini
  // comes before vlt.ini, since a_maker is false and b_maker true.
  if (a_maker != b_maker) return b_maker;
  return a.GetFile() < b.GetFile();
}

// Inserting each component before the first one it sorts before keeps equal names in their
// load order: a stable sort.
void Component::Sort() {
  auto &list = registry().list;
  std::stable_sort(list.begin(), list.end(),
                   [](const auto &a, const auto &b) { return Less(*a, *b); });
  // The old position would now point at a different component.
  registry().cursor = 0;
}

size_t Component::Count() { return registry().list.size(); }

Component *Component::First() {
  registry().cursor = 0;
  return Next();
}

Component *Component::Next() {
  Registry &r = registry();
  // The cursor stays at the end, so a loop stops on null; an empty list gives null at once.
  if (r.cursor >= r.list.size()) return nullptr;
  return r.list[r.cursor++].get();
}

const std::vector<std::unique_ptr<Component>> &Component::List() { return registry().list; }

bool Component::IsSameFile(const std::string &a, const std::string &b) {
  return stricmp(a.c_str(), b.c_str()) == 0;
}

bool Component::Exists(const std::string &file) {
  const auto &list = registry().list;
  return std::any_of(list.begin(), list.end(),
                     [&](const auto &c) { return IsSameFile(c->GetFile(), file); });
}

// Destroys the components, so pointers obtained earlier dangle; the directory is kept.
void Component::DeleteAll() {
  registry().list.clear();
  registry().cursor = 0;
}

}  // namespace wa
