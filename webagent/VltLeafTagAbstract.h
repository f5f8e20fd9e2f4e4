// A tag over one data item, which it owns.
#pragma once

#include <memory>
#include <string>

#include "webagent/MgmtDataAbstract.h"
#include "webagent/VeltraTagAbstract.h"

namespace wa {

class VltLeafTagAbstract : public VeltraTagAbstract {
 public:
  VltLeafTagAbstract(const std::string &name, std::unique_ptr<MgmtDataAbstract> item);
  ~VltLeafTagAbstract() override;

  // The item moves to the group; a value is written through the item.
  void SetDataGroup(DataGroup *group) override;
  bool SetValue(const std::string &value, const std::string &row_index,
                const std::string &context) override;
  bool IsWritable() override;
  bool IsCached() override;
  void Invalidate() override;

  MgmtDataAbstract *GetItem() const { return item_.get(); }

 protected:
  std::unique_ptr<MgmtDataAbstract> item_;
};

}  // namespace wa
