/*
 * Passes a tag's data-group, write and cache calls on to the single item it owns.
 */
#include "webagent/VltLeafTagAbstract.h"

#include <utility>

namespace wa {

// The item must not be null, since the methods below use it unchecked. It is destroyed together
// with the tag.
VltLeafTagAbstract::VltLeafTagAbstract(const std::string &name,
                                       std::unique_ptr<MgmtDataAbstract> item)
    : VeltraTagAbstract(name), item_(std::move(item)) {}

VltLeafTagAbstract::~VltLeafTagAbstract() = default;

void VltLeafTagAbstract::SetDataGroup(DataGroup *group) { item_->SetDataGroup(group); }

bool VltLeafTagAbstract::SetValue(const std::string &value, const std::string &row_index,
                                  const std::string &context) {
  return item_->SetValue(value, row_index, context);
}

bool VltLeafTagAbstract::IsWritable() { return item_->CanWrite(); }

bool VltLeafTagAbstract::IsCached() { return item_->IsCached(); }

void VltLeafTagAbstract::Invalidate() { item_->Invalidate(); }

}  // namespace wa
