#include "webagent/VltLeafTagAbstract.h"

#include <utility>

namespace wa {

VltLeafTagAbstract::VltLeafTagAbstract(const std::string &name,
                                       std::unique_ptr<MgmtDataAbstract> item)
    : VeltraTagAbstract(name), item_(std::move(item)) {}

VltLeafTagAbstract::~VltLeafTagAbstract() = default;

bool VltLeafTagAbstract::IsWritable() { return item_->CanWrite(); }

bool VltLeafTagAbstract::IsCached() { return item_->IsCached(); }

void VltLeafTagAbstract::Invalidate() { item_->Invalidate(); }

}  // namespace wa
