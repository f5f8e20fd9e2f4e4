// Output of the package and adapter-driver commands from outside: every line splits into fields
// that fit their items, and the fields are pieces of the line in order.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hostagent/cmdout.h"
#include "hostagent/swversteps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  for (const std::string &line : hostagent::cmdout_lines(text)) {
    if (line.size() > hostagent::CMDOUT_LINE_MAX || line.find('\n') != std::string::npos)
      std::abort();
    hostagent::SwverLine l = hostagent::swver_split_line(line);
    if (l.name.size() > 127 || l.version.size() > 50 || l.summary.size() > 127) std::abort();
    if (line.compare(0, l.name.size(), l.name) != 0 || l.name.find('|') != std::string::npos ||
        l.version.find('|') != std::string::npos)
      std::abort();
  }
  return 0;
}
