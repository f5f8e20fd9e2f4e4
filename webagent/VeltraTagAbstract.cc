/*
 * Gives tags their registration, their refusing defaults and the output helpers that derived tags
 * share.
 */
#include "webagent/VeltraTagAbstract.h"

#include "webagent/DataGroup.h"
#include "webagent/TagRegistry.h"

namespace wa {

// Only the base part exists at this point, so registration must not depend on a derived class's
// overrides.
VeltraTagAbstract::VeltraTagAbstract(const std::string &name) : name_(name) {
  (void)RegisterTag(this);  // a second tag of a name stays unreachable by it
}

VeltraTagAbstract::~VeltraTagAbstract() = default;

bool VeltraTagAbstract::SetValue(const std::string &, const std::string &, const std::string &) {
  return false;
}

std::string VeltraTagAbstract::FetchValue(const std::string &) { return ""; }

bool VeltraTagAbstract::IsWritable() { return false; }

void VeltraTagAbstract::RenderConstructor(std::ostream &out,
                                          const std::vector<std::string> &fields) const {
  // The leading c keeps the constructor's name apart from the tag's own name, which a struct tag
  // assigns its object to.
  out << std::endl << "function c" << name_ << "(";
  for (size_t i = 0; i < fields.size(); ++i) out << (i == 0 ? "" : ", ") << fields[i];
  out << ") {" << std::endl;
  for (const std::string &f : fields) out << "\tthis." << f << " = " << f << ";" << std::endl;
  out << "   }" << std::endl << std::endl;
}

// Read and write together give 3; a null group gives 0 through GroupAccessFlags.
int AccessFlags(bool can_read, bool can_write) { return (can_read ? 1 : 0) | (can_write ? 2 : 0); }

int GroupAccessFlags(const DataGroup *group) {
  return group == nullptr ? 0 : AccessFlags(group->CanRead(), group->CanWrite());
}

}  // namespace wa
