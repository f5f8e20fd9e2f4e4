// Registry names from mails: whatever is accepted stays below the registry root.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "peer/regname.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string name(reinterpret_cast<const char *>(data), size);
  if (!peer::registry_name_ok(name.data(), name.size())) return 0;
  // With no slash at all, find and rfind both give npos and compare equal, so the missing slash
  // needs its own test. Together the two tests demand exactly one slash.
  if (name.size() > peer::REGISTRY_NAME_MAX || name[0] == '/' ||
      name.find("..") != std::string::npos || name.find('/') != name.rfind('/') ||
      name.find('/') == std::string::npos ||
      name.find_first_not_of(
          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./") !=
          std::string::npos)
    std::abort();
  return 0;
}
