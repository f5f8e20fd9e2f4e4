// The tag that stands in for every name the registry does not hold. There is one, registered
// under "UnknownTag"; each miss of FindTag gives it the name asked, so it renders the latest.
#pragma once

#include <string>

#include "webagent/VeltraTagAbstract.h"

namespace wa {

class UnknownTag : public VeltraTagAbstract {
 public:
  UnknownTag();
  ~UnknownTag() override;

  // Access mode prints 1; the others "<B>Unknown Veltra Tag: <name></B>", the name escaped,
  // since it may come from a request.
  void Render(std::ostream &out, int mode) override;
  void SetDataGroup(DataGroup *) override {}
  bool IsCached() override { return true; }
  void Invalidate() override {}

  void SetAskedName(const std::string &name) { asked_name_ = name; }

  // The registered instance, or null while there is none.
  static UnknownTag *Instance();

 private:
  std::string asked_name_;
};

}  // namespace wa
