// Help lists and help logs from outside: item names come from within one param element,
// merging keeps every item, and help-log lines stay within their bound.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/support/fuzz_file.h"
#include "webagent/HelpFile.h"
#include "webagent/HelpLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *path = sbxtest::fuzz_input_file(data, size);
  wa::HelpFile a(path);
  wa::HelpFile b(path);
  for (const auto &item : a.GetItems()) {
    if (item.GetName().find('"') != std::string::npos) std::abort();
    if (item.GetName().size() > item.GetLink().size()) std::abort();
  }
  size_t items = a.GetItems().size();
  a.Append(b);
  if (a.GetItems().size() != 2 * items || !b.GetItems().empty()) std::abort();

  wa::HelpLog log(path);
  for (const auto &r : log.GetRecorded()) {
    if (r.GetFile().find('\t') != std::string::npos || r.ToLine().size() > 127 + 4) std::abort();
  }
  return 0;
}
