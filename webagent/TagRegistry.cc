#include "webagent/TagRegistry.h"

#include <map>

#include "webagent/UnknownTag.h"
#include "webagent/VeltraTagAbstract.h"

namespace wa {

namespace {

std::map<std::string, VeltraTagAbstract *> &registry() {
  static std::map<std::string, VeltraTagAbstract *> tags;
  return tags;
}

}  // namespace

// emplace never replaces an entry, so on false the registry has not taken the new tag.
bool RegisterTag(VeltraTagAbstract *tag) { return registry().emplace(tag->GetName(), tag).second; }

VeltraTagAbstract *FindTag(const std::string &name) {
  auto at = registry().find(name);
  if (at != registry().end()) return at->second;
  UnknownTag *unknown = UnknownTag::Instance();
  // The name is stored in the unknown tag itself, so another miss overwrites it.
  if (unknown != nullptr) unknown->SetAskedName(name);
  return unknown;
}

VeltraTagAbstract *FindTagByName(const std::string &name) { return FindTag(name); }

bool TagExists(const std::string &name) { return registry().count(name) != 0; }

VeltraTagAbstract *FirstTag() { return registry().empty() ? nullptr : registry().begin()->second; }

VeltraTagAbstract *NextTag(const std::string &name) {
  auto at = registry().find(name);
  // The end test comes first because end() must not be incremented.
  if (at == registry().end() || ++at == registry().end()) return nullptr;
  return at->second;
}

void InvalidateAllTags() {
  for (auto &entry : registry()) entry.second->Invalidate();
}

void InvalidateTag(const std::string &name) {
  auto at = registry().find(name);
  if (at != registry().end()) at->second->Invalidate();
}

void AssignTagGroup(const std::string &name, DataGroup &group) {
  auto at = registry().find(name);
  if (at != registry().end()) at->second->SetDataGroup(&group);
}

void DeleteAllTags() {
  std::map<std::string, VeltraTagAbstract *> tags;
  // Emptying the registry before the deletes means a lookup made meanwhile cannot reach a freed
  // tag.
  tags.swap(registry());
  for (auto &entry : tags) delete entry.second;
}

}  // namespace wa
