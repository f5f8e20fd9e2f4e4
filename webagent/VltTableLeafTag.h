// The tag of one table column: an array of its rows' values.
//
//   vltHoFileSysDesc = new Array();
//   vltHoFileSysDesc[0] = "/";
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "webagent/VltLeafTagAbstract.h"

namespace wa {

class MgmtDataTableAbstract;

class VltTableLeafTag : public VltLeafTagAbstract {
 public:
  VltTableLeafTag(const std::string &name, std::unique_ptr<MgmtDataAbstract> item);
  ~VltTableLeafTag() override;

  void Render(std::ostream &out, int mode) override;
  std::string FetchValue(const std::string &row_index) override;

  // The value of a row (the column is walked first when it is not cached).
  std::string GetRowValue(const std::string &row_index);
  // The rows the last walk gave. An item that holds no rows raises ExceptionTrace.
  size_t RowCount();
  // The rows, the column walked first when it is not cached.
  size_t FetchRows();
  std::string RowIndex(size_t i);

 private:
  MgmtDataTableAbstract &Rows(int line);
};

}  // namespace wa
