// Ini text from files: lines, records and section lookups stay inside the text and inside the
// callers' buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "webserver/services/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);  // the reader's text ends at a NUL
  const char *begin = text.c_str();
  const char *end = begin + strlen(begin);
  const char *cursor = nullptr;
  size_t length = 0;
  while (const char *line = wssvc::GetIniLine(begin, &cursor, &length, 1)) {
    if (line < begin || line + length > end || cursor < line || cursor > end) std::abort();
    char key[16], value[24];
    wssvc::GetNameValuePair(line, length, key, sizeof key, value, sizeof value);
    if (strlen(key) >= sizeof key || strlen(value) >= sizeof value) std::abort();
    (void)wssvc::ini_key_matches(key, "Account");
  }
  for (const char *section : {"DefaultUserGroups", "LoginUrls", "HomePageFiles", ""}) {
    const char *c = nullptr;
    char key[wssvc::INI_KEY_SIZE], value[wssvc::INI_VALUE_SIZE];
    for (int n = 0; n < 10000; n++) {
      wssvc::VltWbsoGetSectionRecord(begin, section, &c, &length, key, sizeof key, value,
                                     sizeof value);
      if (length == 0) break;
      if (c > end) std::abort();
    }
  }
  return 0;
}
