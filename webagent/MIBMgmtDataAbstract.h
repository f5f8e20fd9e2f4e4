// A data item bound to a MIB OID: the parent's OID, the node's sub-id and a final 0.
#pragma once

#include <cstdint>

#include "webagent/MgmtDataAbstract.h"
#include "webagent/SnmpVarBind.h"

namespace wa {

class MIBMgmtDataAbstract : public MgmtDataAbstract {
 public:
  // The OID becomes parent, sub_id, 0. When it cannot be allocated the OID stays empty and the
  // item never talks to the agent.
  MIBMgmtDataAbstract(uint32_t sub_id, SnmpOid parent, DataGroup *group);
  ~MIBMgmtDataAbstract() override;

  const SnmpOid &GetOid() const { return oid_; }

 protected:
  SnmpOid oid_;
};

}  // namespace wa
