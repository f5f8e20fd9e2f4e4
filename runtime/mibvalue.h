// Typed values of one SNMP answer and the byte strings they carry.
//
// All records are malloc'd; a mib_value owns its string, a mib_string owns its bytes. The bytes
// of a mib_string always end with a NUL behind its length, so they can be read as text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

namespace rt {

// ASN.1 tags held in mib_value::type (readers take its low 16 bits).
inline constexpr uint32_t MIB_TYPE_INTEGER = 2;
inline constexpr uint32_t MIB_TYPE_OCTET_STRING = 4;
inline constexpr uint32_t MIB_TYPE_NULL = 5;
inline constexpr uint32_t MIB_TYPE_OBJECT_ID = 6;
inline constexpr uint32_t MIB_TYPE_IPADDRESS = 64;
inline constexpr uint32_t MIB_TYPE_COUNTER = 65;
inline constexpr uint32_t MIB_TYPE_GAUGE = 66;

struct mib_string {
  char *bytes;     // length + 1 bytes, the last one NUL
  int32_t length;  // bytes before that NUL
};

struct mib_value {
  uint32_t type;       // ASN.1 tag
  uint32_t uvalue;     // Counter, Gauge
  int32_t ivalue;      // INTEGER
  mib_string *string;  // OCTET STRING, IpAddress, OBJECT IDENTIFIER (as dotted text); owned
};

// A copy of a NUL-terminated text; null on an allocation failure or a null text.
[[nodiscard]] mib_string *vlt_make_octet_from_text(const char *text);
// A copy of exactly length bytes plus a NUL; null on an allocation failure or a bad length.
[[nodiscard]] mib_string *vlt_make_octetstring(const void *bytes, int32_t length);
void mib_string_free(mib_string *s);

// A zeroed record, or null.
[[nodiscard]] mib_value *mib_value_new();
// Frees its string, then the record; null is allowed.
void mib_value_free(mib_value *v);

// One line describing the value by type, for debugging (standard output unless told otherwise).
void print_mib_value(const mib_value *v, FILE *out = stdout);

struct MibValueFree {
  void operator()(mib_value *v) const { mib_value_free(v); }
};
using MibValuePtr = std::unique_ptr<mib_value, MibValueFree>;

struct MibStringFree {
  void operator()(mib_string *s) const { mib_string_free(s); }
};
using MibStringPtr = std::unique_ptr<mib_string, MibStringFree>;

}  // namespace rt
