/*
 * Builds a value's SNMP identifier from the parent's, sub_id and a final 0, the instance of a
 * scalar; it is left empty when memory runs out.
 */
#include "webagent/MIBMgmtDataAbstract.h"

#include <new>
#include <utility>

namespace wa {

MIBMgmtDataAbstract::MIBMgmtDataAbstract(uint32_t sub_id, SnmpOid parent, DataGroup *group)
    : MgmtDataAbstract(group) {
  try {
    parent.push_back(sub_id);
    parent.push_back(0);
    oid_ = std::move(parent);
  } catch (const std::bad_alloc &) {
    oid_.clear();
  }
}

MIBMgmtDataAbstract::~MIBMgmtDataAbstract() = default;

}  // namespace wa
