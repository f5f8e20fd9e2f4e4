/*
 * Turns a set of column tags into JavaScript: a constructor first, then an array filled with one
 * object per row. The first column drives the loop with its row count and indexes, and each column
 * is asked for its value at that index. Group changes, cache checks and invalidation are passed
 * down to the columns.
 */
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
  std::vector<std::string> fields = {"tableRowIndex"};
  for (VltTableLeafTag *c : columns_) fields.push_back(c->GetName());
  RenderConstructor(out, fields);

  // The rows are those of the first column; a table without columns has none.
  size_t rows = columns_.empty() ? 0 : columns_[0]->FetchRows();
  out << name << " = new Array();" << std::endl;
  for (size_t r = 0; r < rows; ++r) {
    std::string index = columns_[0]->RowIndex(r);
    out << name << "[" << r << "] = new c" << name << "(\"" << index;
    // Each column first closes the string before it, so index 1 with values 1 and / gives "1",
    // "1", "/" once the last quote is added after the loop.
    for (VltTableLeafTag *c : columns_) out << "\", \"" << EscapeValue(c->GetRowValue(index));
    out << "\");" << std::endl;
  }
}

void VltTableTag::SetDataGroup(DataGroup *group) {
  data_group_ = group;
  for (VltTableLeafTag *c : columns_) c->SetDataGroup(group);
}

bool VltTableTag::IsCached() {
  // A table without columns counts as cached.
  for (VltTableLeafTag *c : columns_)
    if (!c->IsCached()) return false;
  return true;
}

void VltTableTag::Invalidate() {
  for (VltTableLeafTag *c : columns_) c->Invalidate();
}

void VltTableTag::AddColumn(VltTableLeafTag *tag) { columns_.push_back(tag); }

}  // namespace wa
