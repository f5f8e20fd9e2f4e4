/*
 * Checks the counted strings and typed values that carry MIB data: how they are made, who frees
 * them and how they print. A value owns the string attached to it, and the smart pointers release
 * both when a test ends. Printing picks the field to show from the type code.
 */
#include "runtime/mibvalue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The length governs, not a terminator: the embedded zero byte survives, and one extra zero is
// stored after the counted bytes. A negative length, or null bytes with a positive length, yields
// null, while freeing null is allowed.
TEST(MibString, CopiesAndTerminates) {
  rt::MibStringPtr empty(rt::vlt_make_octetstring("ignored", 0));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->length, 0);
  EXPECT_EQ(empty->bytes[0], '\0');

  const char raw[] = {'a', '\0', 'b'};
  rt::MibStringPtr bin(rt::vlt_make_octetstring(raw, 3));
  ASSERT_NE(bin, nullptr);
  EXPECT_EQ(bin->length, 3);
  EXPECT_EQ(std::memcmp(bin->bytes, raw, 3), 0);
  EXPECT_EQ(bin->bytes[3], '\0');

  rt::MibStringPtr text(rt::vlt_make_octet_from_text("sbx"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->length, 3);
  EXPECT_STREQ(text->bytes, "sbx");

  EXPECT_EQ(rt::vlt_make_octetstring(raw, -1), nullptr);
  EXPECT_EQ(rt::vlt_make_octetstring(nullptr, 2), nullptr);
  EXPECT_EQ(rt::vlt_make_octet_from_text(nullptr), nullptr);
  rt::mib_string_free(nullptr);
}

TEST(MibValue, NewIsZeroAndOwnsItsString) {
  rt::MibValuePtr v(rt::mib_value_new());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->type, 0u);
  EXPECT_EQ(v->uvalue, 0u);
  EXPECT_EQ(v->ivalue, 0);
  EXPECT_EQ(v->string, nullptr);
  v->string = rt::vlt_make_octet_from_text("owned");  // freed with the value (ASan checks)
  rt::mib_value_free(nullptr);
}

// Returns what print_mib_value writes; the stream is closed first so that buf and len are final.
std::string printed(const rt::mib_value &v) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *out = open_memstream(&buf, &len);
  rt::print_mib_value(&v, out);
  std::fclose(out);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

// Each value lists type, uvalue, ivalue and string. Type 65 prints the unsigned field and type 2
// the signed one; 0x10002 masked to 16 bits is 2, so it prints as an integer. Octets appear as two
// hex digits each, but an object id as text.
TEST(MibValue, PrintedByType) {
  // These strings live on the stack and point at literals, so the values holding them must never
  // go to mib_value_free.
  rt::mib_string bytes{const_cast<char *>("\x01\xab"), 2};
  rt::mib_string dotted{const_cast<char *>("1.3.6"), 5};
  struct Case {
    rt::mib_value v;
    const char *want;
  } cases[] = {
      {{2, 0, -5, nullptr}, "mib type is VLT_INTEGER_TYPE, value = -5\n"},
      {{65, 4294967295u, 0, nullptr}, "mib type is VLT_COUNTER_TYPE, value = 4294967295\n"},
      {{4, 0, 0, &bytes}, "mib type is VLT_OCTET_PRIM_TYPE, length=2 value = \n01AB\n"},
      {{64, 0, 0, &bytes}, "mib type is VLT_IP_ADDR_PRIM_TYPE, length=2 value = \n01AB\n"},
      {{6, 0, 0, &dotted}, "mib type is VLT_OBJECT_ID_TYPE, value = 1.3.6\n"},
      {{5, 0, 0, nullptr}, "mib type is VLT_NULL_TYPE\n"},
      {{0x10002, 0, 7, nullptr}, "mib type is VLT_INTEGER_TYPE, value = 7\n"},  // low 16 bits
      {{66, 0, 0, nullptr}, "ERROR: mib type is not recognized (66)\n"},
  };
  for (const auto &c : cases) EXPECT_EQ(printed(c.v), c.want);
}

}  // namespace
