/*
 * Serves one scalar from value_: GetValue goes through Refresh, which calls Acquire when nothing
 * is cached, while SetValue writes straight to the agent.
 */
#include "webagent/MIBMgmtDataItem.h"

#include <utility>

#include "webagent/MessageTable.h"
#include "webagent/SNMPVariable.h"

namespace wa {

MIBMgmtDataItem::MIBMgmtDataItem(uint32_t sub_id, SnmpOid parent, DataGroup *group)
    : MIBMgmtDataAbstract(sub_id, std::move(parent), group), value_(LoadString(IDS_NO_DATA)) {}

MIBMgmtDataItem::~MIBMgmtDataItem() = default;

std::string MIBMgmtDataItem::GetValue(const std::string &) {
  if (!Refresh()) return "";
  return value_;
}

bool MIBMgmtDataItem::SetValue(const std::string &value, const std::string &, const std::string &) {
  if (oid_.empty() || !CanWrite()) return false;
  SNMPVariable var(oid_);
  return SetVarValue(var, value);
}

void MIBMgmtDataItem::Acquire() {
  // Without an OID, value_ keeps its initial text, and Refresh may still mark it as cached.
  if (oid_.empty()) return;
  SNMPVariable var(oid_);
  (void)GetVar(var);  // a failed GET leaves the variable NULL, which is the value then
  value_ = var.ToString();
}

}  // namespace wa
