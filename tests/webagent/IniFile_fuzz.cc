// Ini files from outside (component and data-group files): every line is bounded, every key
// and value obeys the splitting rules, and nothing is read past the input.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/support/fuzz_file.h"
#include "webagent/IniFile.h"

static void check(const wa::IniPair &p) {
  if (p.key.empty() || p.key.find_first_of("=\r\n[") != std::string::npos) std::abort();
  if (p.value.find_first_of("=\r\n[") != std::string::npos) std::abort();
  if (p.key.size() > 2047 || p.value.size() > 2047) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *path = sbxtest::fuzz_input_file(data, size);
  wa::IniFile ini(path);
  for (const char *section : {"Groups", "AgentConfiguration", "Default", ""}) {
    wa::IniPair p;
    for (bool more = ini.FirstKey(section, p); more; more = ini.NextKey(p)) check(p);
    if (!p.key.empty() || !p.value.empty()) std::abort();
    std::string v = ini.GetValue(section, "read");
    if (v.find_first_of("=\r\n") != std::string::npos) std::abort();
  }
  return 0;
}
