/*
 * Prints several leaf tags as one JavaScript object, taking field names and values from the same
 * member list so that their order agrees.
 */
#include "webagent/VltStructTag.h"

#include <utility>

#include "webagent/EscapeValue.h"
#include "webagent/VltLeafTag.h"

namespace wa {

// Only stores the group; the members keep theirs until SetDataGroup is called.
VltStructTag::VltStructTag(const std::string &name, std::vector<VltLeafTag *> members,
                           DataGroup *group)
    : VeltraTagAbstract(name), members_(std::move(members)), data_group_(group) {}

VltStructTag::~VltStructTag() = default;

void VltStructTag::Render(std::ostream &out, int mode) {
  if (mode == TAG_MODE_ACCESS) {
    out << GroupAccessFlags(data_group_);
    return;
  }
  const std::string &name = GetName();
  std::vector<std::string> fields;
  for (VltLeafTag *m : members_) fields.push_back(m->GetName());
  RenderConstructor(out, fields);
  // A struct whose members were all taken by earlier tags constructs an empty object.
  out << name << " = new c" << name << "(";
  // Each value after the first closes the previous quote: 2048 and 1024 give "2048", "1024" once
  // the last quote is added below.
  for (size_t i = 0; i < members_.size(); ++i)
    out << (i == 0 ? "\"" : "\", \"") << EscapeValue(members_[i]->GetValue());
  out << (members_.empty() ? "" : "\"") << ");" << std::endl;
}

void VltStructTag::SetDataGroup(DataGroup *group) {
  data_group_ = group;
  for (VltLeafTag *m : members_) m->SetDataGroup(group);
}

// One uncached member makes the whole struct uncached; a struct without members counts as cached.
bool VltStructTag::IsCached() {
  for (VltLeafTag *m : members_)
    if (!m->IsCached()) return false;
  return true;
}

void VltStructTag::Invalidate() {
  for (VltLeafTag *m : members_) m->Invalidate();
}

void VltStructTag::AddMember(VltLeafTag *tag) { members_.push_back(tag); }

}  // namespace wa
