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

  bool IsWritable() override;
  bool IsCached() override;
  void Invalidate() override;

  MgmtDataAbstract *GetItem() const { return item_.get(); }

 protected:
  std::unique_ptr<MgmtDataAbstract> item_;
};

}  // namespace wa
