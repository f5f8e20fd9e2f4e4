// Posted form bodies from outside: every field has a non-empty, trimmed name and value, the
// value lists split without reading past their text, and parsing the same body twice agrees.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "webagent/FormData.h"

static bool trimmed(const std::string &s) {
  return !s.empty() && !std::isspace(static_cast<unsigned char>(s.front())) &&
         !std::isspace(static_cast<unsigned char>(s.back()));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string body(reinterpret_cast<const char *>(data), size);
  wa::FormData form(body);
  for (const auto &[name, value] : form.Fields()) {
    if (!trimmed(name) || !trimmed(value)) std::abort();
    std::vector<std::string> items;
    wa::FormData::SplitList(value, items);
    if (items.empty() || items.size() > value.size() + 1) std::abort();
    std::vector<int64_t> numbers;
    wa::FormData::ParseIntList(value, numbers);
    if (numbers.size() > items.size()) std::abort();
    std::string decoded = value;
    wa::FormData::DecodeHexValue(decoded);
    if (decoded != value && decoded.size() * 4 != value.size()) std::abort();
  }
  if (wa::FormData(body).Fields() != form.Fields()) std::abort();
  return 0;
}
