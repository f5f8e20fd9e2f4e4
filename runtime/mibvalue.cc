/*
 * Builds, frees and prints MIB values. A string value is two heap blocks, the record and its
 * bytes, and a mib_value owns the string it points to, so freeing the value frees all three.
 */
#include "runtime/mibvalue.h"

#include <cstdlib>
#include <cstring>

namespace rt {

// The bytes may contain NULs, so length is what counts; the extra NUL behind them is not included
// in it. Null bytes are accepted only with length 0, which gives an empty string.
mib_string *vlt_make_octetstring(const void *bytes, int32_t length) {
  if (length < 0 || (length > 0 && bytes == nullptr)) return nullptr;
  auto *s = static_cast<mib_string *>(std::malloc(sizeof(mib_string)));
  if (s == nullptr) return nullptr;
  s->bytes = static_cast<char *>(std::malloc(static_cast<size_t>(length) + 1));
  if (s->bytes == nullptr) {
    std::free(s);
    return nullptr;
  }
  if (length > 0) std::memcpy(s->bytes, bytes, static_cast<size_t>(length));
  s->bytes[length] = '\0';
  s->length = length;
  return s;
}

mib_string *vlt_make_octet_from_text(const char *text) {
  if (text == nullptr) return nullptr;
  size_t len = std::strlen(text);
  if (len > INT32_MAX - 1) return nullptr;
  return vlt_make_octetstring(text, static_cast<int32_t>(len));
}

void mib_string_free(mib_string *s) {
  if (s == nullptr) return;
  std::free(s->bytes);
  std::free(s);
}

// Zeroed memory leaves the string pointer null, so a value that was never filled in can be passed
// to mib_value_free.
mib_value *mib_value_new() { return static_cast<mib_value *>(std::calloc(1, sizeof(mib_value))); }

// The string goes with the value, so it must not be shared with another value or freed separately.
void mib_value_free(mib_value *v) {
  if (v == nullptr) return;
  mib_string_free(v->string);
  std::free(v);
}

static void print_hex_bytes(const char *head, const mib_string *s, FILE *out) {
  int32_t len = s != nullptr ? s->length : 0;
  std::fprintf(out, "mib type is %s, length=%d value = \n", head, static_cast<int>(len));
  // Without the cast a byte such as 0xFF could be sign-extended and print as FFFFFFFF instead of
  // FF.
  for (int32_t i = 0; i < len; ++i)
    std::fprintf(out, "%02X", static_cast<unsigned char>(s->bytes[i]));
  std::fputs("\n", out);
}

void print_mib_value(const mib_value *v, FILE *out) {
  if (v == nullptr) return;
  // Only the low 16 bits select the case, while the error text prints the type as stored.
  uint16_t type = static_cast<uint16_t>(v->type);
  switch (type) {
    case MIB_TYPE_INTEGER:
      std::fprintf(out, "mib type is VLT_INTEGER_TYPE, value = %ld\n",
                   static_cast<long>(v->ivalue));
      break;
    case MIB_TYPE_COUNTER:
      std::fprintf(out, "mib type is VLT_COUNTER_TYPE, value = %lu\n",
                   static_cast<unsigned long>(v->uvalue));
      break;
    case MIB_TYPE_OCTET_STRING:
      print_hex_bytes("VLT_OCTET_PRIM_TYPE", v->string, out);
      break;
    case MIB_TYPE_IPADDRESS:
      print_hex_bytes("VLT_IP_ADDR_PRIM_TYPE", v->string, out);
      break;
    case MIB_TYPE_OBJECT_ID:
      // An object id is printed as text up to its first NUL, unlike the hex cases, which go by
      // length.
      std::fprintf(out, "mib type is VLT_OBJECT_ID_TYPE, value = %s\n",
                   v->string != nullptr ? v->string->bytes : "");
      break;
    case MIB_TYPE_NULL:
      std::fputs("mib type is VLT_NULL_TYPE\n", out);
      break;
    default:
      std::fprintf(out, "ERROR: mib type is not recognized (%d)\n", static_cast<int>(v->type));
      break;
  }
}

}  // namespace rt
