// The tag of a table: a JavaScript constructor and an array of row objects, one per row of the
// first column; the other columns are looked up by the first column's row indexes.
//
//   (newline)
//   function cvltHoFileSysEntry(tableRowIndex, vltHoFileSysIndex, vltHoFileSysDesc) {
//   <tab>this.tableRowIndex = tableRowIndex;
//   <tab>this.vltHoFileSysIndex = vltHoFileSysIndex;
//   <tab>this.vltHoFileSysDesc = vltHoFileSysDesc;
//      }
//   (empty line)
//   vltHoFileSysEntry = new Array();
//   vltHoFileSysEntry[0] = new cvltHoFileSysEntry("1", "1", "/");
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "webagent/VeltraTagAbstract.h"

namespace wa {

class VltTableLeafTag;

class VltTableTag : public VeltraTagAbstract {
 public:
  // The columns are registered tags of their own (not owned); the group is not owned either.
  VltTableTag(const std::string &name, std::vector<VltTableLeafTag *> columns, DataGroup *group);
  ~VltTableTag() override;

  void Render(std::ostream &out, int mode) override;
  // The table and every column move to the group.
  void SetDataGroup(DataGroup *group) override;
  bool IsCached() override;
  void Invalidate() override;

  void AddColumn(VltTableLeafTag *tag);
  const std::vector<VltTableLeafTag *> &GetColumns() const { return columns_; }
  DataGroup *GetDataGroup() const { return data_group_; }

 private:
  std::vector<VltTableLeafTag *> columns_;
  DataGroup *data_group_;
};

}  // namespace wa
