// The tag of a group of scalars: a JavaScript constructor and one object of the members' values.
//
//   (newline)
//   function cvltHoMemory(vltHoPhysicalMemorySize, vltHoPhysicalMemoryFree) {
//   <tab>this.vltHoPhysicalMemorySize = vltHoPhysicalMemorySize;
//   <tab>this.vltHoPhysicalMemoryFree = vltHoPhysicalMemoryFree;
//      }
//   (empty line)
//   vltHoMemory = new cvltHoMemory("2048", "1024");
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "webagent/VeltraTagAbstract.h"

namespace wa {

class VltLeafTag;

class VltStructTag : public VeltraTagAbstract {
 public:
  // The members are registered tags of their own (not owned); the group is not owned either.
  VltStructTag(const std::string &name, std::vector<VltLeafTag *> members, DataGroup *group);
  ~VltStructTag() override;

  // Raw mode prints as the normal one; access mode the struct's own group's rights.
  void Render(std::ostream &out, int mode) override;
  // The struct and every member move to the group.
  void SetDataGroup(DataGroup *group) override;
  bool IsCached() override;
  void Invalidate() override;

  void AddMember(VltLeafTag *tag);
  const std::vector<VltLeafTag *> &GetMembers() const { return members_; }
  DataGroup *GetDataGroup() const { return data_group_; }

 private:
  std::vector<VltLeafTag *> members_;
  DataGroup *data_group_;
};

}  // namespace wa
