// Fuzz target: a compiled MIB file read, classified and bound, then every tag rendered (without
// a session or the Default group, so nothing is asked).
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "webagent/Errors.h"
#include "webagent/MIBNode.h"
#include "webagent/TagRegistry.h"
#include "webagent/VeltraTagAbstract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
  try {
    wa::MIBNode::LoadMibStream(in);
  } catch (const wa::file_error &) {
    // damaged: nothing of this file is bound
  }
  std::ostringstream out;
  for (wa::VeltraTagAbstract *t = wa::FirstTag(); t != nullptr; t = wa::NextTag(t->GetName()))
    for (int mode = 0; mode <= 2; ++mode) t->Render(out, mode);
  wa::DeleteAllTags();
  return 0;
}
