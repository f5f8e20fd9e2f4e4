// The rows of one table column: row i is values[i] at the instance suffix row_indexes[i].
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace wa {

class MgmtDataTableAbstract {
 public:
  MgmtDataTableAbstract() = default;
  virtual ~MgmtDataTableAbstract();
  MgmtDataTableAbstract(const MgmtDataTableAbstract &) = delete;
  MgmtDataTableAbstract &operator=(const MgmtDataTableAbstract &) = delete;

  size_t GetRowCount() const { return values_.size(); }
  // The instance suffix of row i ("1", "3.2"), or "" past the last row.
  std::string GetRowIndex(size_t i) const;

 protected:
  std::vector<std::string> values_;
  std::vector<std::string> row_indexes_;
};

}  // namespace wa
