/*
 * Writes numbers as fixed-width base-32 text and joins digits of the clock with those of a locked
 * counter to form identifiers.
 */
#include "webserver/core/ident.h"

#include <cstring>
#include <ctime>

#include "webserver/core/sections.h"

namespace wscore {

static_assert(sizeof BASE32_DIGITS == 33);

char *EncodeBase32(uint32_t number, char *buffer, int digits) {
  for (int i = digits - 1; i >= 0; i--) {
    buffer[i] = BASE32_DIGITS[number % 32];
    number /= 32;
  }
  buffer[digits > 0 ? digits : 0] = '\0';
  return buffer;
}

char *CreateUniqueId(char *buffer) {
  static uint32_t counter;
  uint32_t n;
  {
    SectionLock lock(CS_DIRECTORY, "linux", __LINE__);
    n = counter++;
  }
  EncodeBase32(static_cast<uint32_t>(time(nullptr)), buffer, 6);
  // Two digits hold the counter modulo 1024, before its part repeats.
  EncodeBase32(n, buffer + 6, 2);
  return buffer;
}

}  // namespace wscore
