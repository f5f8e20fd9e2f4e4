// One scalar MIB object: its value text, "_*NO DATA*" until the first fetch.
#pragma once

#include <string>

#include "webagent/MIBMgmtDataAbstract.h"

namespace wa {

class MIBMgmtDataItem : public MIBMgmtDataAbstract {
 public:
  MIBMgmtDataItem(uint32_t sub_id, SnmpOid parent, DataGroup *group);
  ~MIBMgmtDataItem() override;

  // The row index is ignored.
  std::string GetValue(const std::string &row_index) override;
  // SET of the object; false without write rights or an OID. Leaves the cached value alone.
  bool SetValue(const std::string &value, const std::string &row_index,
                const std::string &context) override;
  // GET of the object; a failed GET leaves the text "NULL".
  void Acquire() override;

 private:
  std::string value_;
};

}  // namespace wa
