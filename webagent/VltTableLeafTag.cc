/*
 * Prints one table column as a JavaScript array. Render first has the column fetched, then asks
 * the item for the row count, and reads each row by its index text. The item is held as a plain
 * data item, so Rows casts it to its table interface each time.
 */
#include "webagent/VltTableLeafTag.h"

#include <typeinfo>
#include <utility>

#include "webagent/EscapeValue.h"
#include "webagent/ExceptionTrace.h"
#include "webagent/MessageTable.h"
#include "webagent/MgmtDataTableAbstract.h"
#include "webagent/VltLeafTag.h"

namespace wa {

VltTableLeafTag::VltTableLeafTag(const std::string &name, std::unique_ptr<MgmtDataAbstract> item)
    : VltLeafTagAbstract(name, std::move(item)) {}

VltTableLeafTag::~VltTableLeafTag() = default;

void VltTableLeafTag::Render(std::ostream &out, int mode) {
  if (mode == TAG_MODE_ACCESS) {
    out << AccessFlags(item_->CanRead(), item_->CanWrite());
    return;
  }
  size_t rows = FetchRows();
  out << std::endl << GetName() << " = new Array();" << std::endl;
  for (size_t r = 0; r < rows; ++r) {
    // The array position r counts from 0, while the value is looked up by the row's own index
    // text.
    std::string value = GetRowValue(RowIndex(r));
    std::string row = "[" + std::to_string(r) + "]";
    if (mode == TAG_MODE_RAW)
      RenderRawBytes(out, GetName(), row, value);
    else
      out << GetName() << row << " = \"" << EscapeValue(value) << "\";" << std::endl;
  }
}

std::string VltTableLeafTag::FetchValue(const std::string &row_index) {
  return item_->FetchValue(row_index);
}

std::string VltTableLeafTag::GetRowValue(const std::string &row_index) {
  return item_->GetValue(row_index);
}

// A reference cast throws where a pointer cast would give null. The line passed in is the
// caller's, so the trace points to the method that needed the rows.
MgmtDataTableAbstract &VltTableLeafTag::Rows(int line) {
  try {
    return dynamic_cast<MgmtDataTableAbstract &>(*item_);
  } catch (const std::bad_cast &e) {
    throw ExceptionTrace(e, IDS_BAD_CAST, "VltTableLeafTag", line);
  }
}

size_t VltTableLeafTag::RowCount() { return Rows(__LINE__).GetRowCount(); }

// The read has to come before the count, which would otherwise be taken before the column was
// walked.
size_t VltTableLeafTag::FetchRows() {
  GetRowValue("");  // walks the column when it is not cached
  return RowCount();
}

std::string VltTableLeafTag::RowIndex(size_t i) { return Rows(__LINE__).GetRowIndex(i); }

}  // namespace wa
