/*
 * Looks up row suffixes by position, bounded by values_, so both vectors must stay equally long.
 */
#include "webagent/MgmtDataTableAbstract.h"

namespace wa {

MgmtDataTableAbstract::~MgmtDataTableAbstract() = default;

std::string MgmtDataTableAbstract::GetRowIndex(size_t i) const {
  return i < values_.size() ? row_indexes_[i] : std::string();
}

}  // namespace wa
