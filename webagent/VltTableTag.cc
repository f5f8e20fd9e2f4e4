#include "webagent/VltTableTag.h"

#include <utility>

#include "webagent/EscapeValue.h"
#include "webagent/VltTableLeafTag.h"

namespace wa {

VltTableTag::VltTableTag(const std::string &name, std::vector<VltTableLeafTag *> columns,
                         DataGroup *group)
    : VeltraTagAbstract(name), columns_(std::move(columns)), data_group_(group) {}

VltTableTag::~VltTableTag() = default;

void VltTableTag::Render(std::ostream &out, int mode) {
  if (mode == TAG_MODE_ACCESS) {
    out << GroupAccessFlags(data_group_);
    return;
  }
  const std::string &name = GetName();
  out << std::endl << "function c" << name << "(tableRowIndex";
  for (VltTableLeafTag *c : columns_) out << ", " << c->GetName();
  out << ") {" << std::endl << "\tthis.tableRowIndex = tableRowIndex;" << std::endl;
  for (VltTableLeafTag *c : columns_)
    out << "\tthis." << c->GetName() << " = " << c->GetName() << ";" << std::endl;
  out << "   }" << std::endl << std::endl;

  // The rows are those of the first column; a table without columns has none.
  size_t rows = 0;
  if (!columns_.empty()) {
    columns_[0]->GetRowValue("");
    rows = columns_[0]->RowCount();
  }
  out << name << " = new Array();" << std::endl;
  for (size_t r = 0; r < rows; ++r) {
    std::string index = columns_[0]->RowIndex(r);
    out << name << "[" << r << "] = new c" << name << "(\"" << index;
    for (VltTableLeafTag *c : columns_) out << "\", \"" << EscapeValue(c->GetRowValue(index));
    out << "\");" << std::endl;
  }
}

void VltTableTag::SetDataGroup(DataGroup *group) {
  data_group_ = group;
  for (VltTableLeafTag *c : columns_) c->SetDataGroup(group);
}

bool VltTableTag::IsCached() {
  for (VltTableLeafTag *c : columns_)
    if (!c->IsCached()) return false;
  return true;
}

void VltTableTag::Invalidate() {
  for (VltTableLeafTag *c : columns_) c->Invalidate();
}

void VltTableTag::AddColumn(VltTableLeafTag *tag) { columns_.push_back(tag); }

}  // namespace wa
