#include "webagent/MIBMgmtDataTable.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "webagent/SNMPVariable.h"

namespace wa {

MIBMgmtDataTable::MIBMgmtDataTable(uint32_t sub_id, SnmpOid parent, DataGroup *group)
    : MIBMgmtDataAbstract(sub_id, std::move(parent), group) {}

MIBMgmtDataTable::~MIBMgmtDataTable() = default;

SnmpOid MIBMgmtDataTable::ColumnOid() const {
  return oid_.empty() ? SnmpOid() : SnmpOid(oid_.begin(), oid_.end() - 1);
}

SnmpOid MIBMgmtDataTable::CellOid(const std::string &row_index) const {
  SnmpOid cell = ColumnOid();
  if (row_index.empty()) return cell;
  size_t at = 0;
  while (true) {
    size_t end = row_index.find('.', at);
    std::string part = row_index.substr(at, end == std::string::npos ? end : end - at);
    // Suffixes print sub-ids as signed 32-bit numbers; the cast gives the sub-id back.
    cell.push_back(static_cast<uint32_t>(std::strtoll(part.c_str(), nullptr, 10)));
    if (end == std::string::npos) return cell;
    at = end + 1;
  }
}

std::string MIBMgmtDataTable::GetValue(const std::string &row_index) {
  if (!Refresh()) return "";
  auto row = std::find(row_indexes_.begin(), row_indexes_.end(), row_index);
  return row == row_indexes_.end() ? std::string() : values_[size_t(row - row_indexes_.begin())];
}

std::string MIBMgmtDataTable::FetchValue(const std::string &row_index) {
  if (oid_.empty() || !CanWrite()) return "";
  SNMPVariable var(CellOid(row_index));
  (void)GetVar(var);  // a failed GET reads as "NULL"
  return var.ToString();
}

bool MIBMgmtDataTable::SetValue(const std::string &value, const std::string &row_index,
                                const std::string &) {
  if (oid_.empty() || !CanWrite()) return false;
  SNMPVariable var(CellOid(row_index));
  return SetVarValue(var, value);
}

void MIBMgmtDataTable::Acquire() {
  if (oid_.empty()) return;
  SNMPVariable var(ColumnOid());
  values_.clear();
  row_indexes_.clear();
  std::string last_suffix;
  SnmpOid last = var.GetBinding().name;
  while (GetNextVar(var)) {
    values_.push_back(var.ToString());
    row_indexes_.push_back(var.GetSuffix());
    // An agent that answers the same row again ends the walk; so does one that steps back,
    // which would otherwise walk in a circle for ever.
    const SnmpOid &now = var.GetBinding().name;
    if (var.GetSuffix() == last_suffix ||
        !std::lexicographical_compare(last.begin(), last.end(), now.begin(), now.end()))
      break;
    last_suffix = var.GetSuffix();
    last = now;
  }
}

}  // namespace wa
