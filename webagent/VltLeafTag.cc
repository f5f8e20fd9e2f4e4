/*
 * Prints one scalar: Render reads the item through GetValue, then chooses escaped text, byte codes
 * or access rights.
 */
#include "webagent/VltLeafTag.h"

#include <utility>

#include "webagent/EscapeValue.h"

namespace wa {

VltLeafTag::VltLeafTag(const std::string &name, std::unique_ptr<MgmtDataAbstract> item)
    : VltLeafTagAbstract(name, std::move(item)) {}

VltLeafTag::~VltLeafTag() = default;

// The cast to unsigned char keeps codes within 0 to 255: byte 0xE9 prints as 233. An empty value
// leaves just the empty array.
void RenderRawBytes(std::ostream &out, const std::string &name, const std::string &index,
                    const std::string &value) {
  out << name << index << " = new Array();" << std::endl;
  for (size_t i = 0; i < value.size(); ++i)
    out << name << index << "[" << i << "] = " << unsigned(static_cast<unsigned char>(value[i]))
        << ";" << std::endl;
}

void VltLeafTag::Render(std::ostream &out, int mode) {
  std::string value = GetValue();  // also in access mode: the read keeps the cache rule
  if (mode == TAG_MODE_RAW)
    RenderRawBytes(out, GetName(), "", value);
  else if (mode == TAG_MODE_ACCESS)
    out << AccessFlags(item_->CanRead(), item_->CanWrite());
  else
    out << EscapeValue(value);
}

std::string VltLeafTag::GetValue() { return item_->GetValue(""); }

}  // namespace wa
