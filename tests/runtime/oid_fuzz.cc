// Dotted OID text from outside: parsing never overflows, and the text written back from the
// words parses to the same words.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/oid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);  // stops at an inner NUL
  rt::OidPtr oid(rt::vlt_make_oid_from_dot(text.c_str()));
  if (!oid) return 0;
  if (oid->count < 1) std::abort();

  std::string back(static_cast<size_t>(oid->count) * 12 + 1, '\0');
  if (rt::oid_to_text(oid.get(), back.data(), back.size()) != 0) std::abort();
  rt::OidPtr again(rt::vlt_make_oid_from_dot(back.c_str()));
  if (!again || rt::oid_compare(oid.get(), again.get()) != 0) std::abort();

  char small[32];
  (void)rt::oid_words_to_text(small, sizeof small, oid->words, sizeof(uint32_t) * oid->count);
  (void)rt::is_supported_mib_group(oid.get());
  return 0;
}
