// One table column: every row, walked with GETNEXT below the column OID.
//
// The OID the base class keeps is the column OID followed by 0; walks and cell OIDs use the
// column OID without that 0.
#pragma once

#include <string>

#include "webagent/MIBMgmtDataAbstract.h"
#include "webagent/MgmtDataTableAbstract.h"

namespace wa {

class MIBMgmtDataTable : public MIBMgmtDataAbstract, public MgmtDataTableAbstract {
 public:
  MIBMgmtDataTable(uint32_t sub_id, SnmpOid parent, DataGroup *group);
  ~MIBMgmtDataTable() override;

  // The value of the first row with that index; "" when the walk gave no such row.
  std::string GetValue(const std::string &row_index) override;
  // GET of one cell past the cache, for the forms; "" without write rights.
  std::string FetchValue(const std::string &row_index) override;
  // SET of one cell; false without write rights.
  bool SetValue(const std::string &value, const std::string &row_index,
                const std::string &context) override;
  // The GETNEXT walk of the column; a failed request ends it with the rows read so far.
  void Acquire() override;

  // The column OID followed by the numbers of a row index ("4.10.2" adds 4, 10 and 2).
  SnmpOid CellOid(const std::string &row_index) const;

 private:
  SnmpOid ColumnOid() const;
};

}  // namespace wa
