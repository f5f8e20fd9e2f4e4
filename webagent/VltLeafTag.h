// The tag of one scalar: its value escaped, as byte codes (raw), or its rights (access).
//
//   raw mode of sysName = "ab":   sysName = new Array();
//                                 sysName[0] = 97;
//                                 sysName[1] = 98;
#pragma once

#include <memory>
#include <string>

#include "webagent/VltLeafTagAbstract.h"

namespace wa {

class VltLeafTag : public VltLeafTagAbstract {
 public:
  VltLeafTag(const std::string &name, std::unique_ptr<MgmtDataAbstract> item);
  ~VltLeafTag() override;

  void Render(std::ostream &out, int mode) override;
  // The item's value (read through its cache rule).
  virtual std::string GetValue();
};

// name = new Array(); then name<index>[i] = <byte>; for every byte of value; index is "" for a
// scalar and "[r]" for row r of a column. Lines end with a flushed newline.
void RenderRawBytes(std::ostream &out, const std::string &name, const std::string &index,
                    const std::string &value);

}  // namespace wa
