/*
 * Exercises the SNMP value and OID helpers without an agent: table rows build a VarBind, convert
 * it and compare the text, type letter, number or bytes. Values go out through ValueText and
 * SnmpVarToSetText and come in through FromString. The OID tests pin the limit of 40
 * sub-identifiers and the 0 or 1 results of the comparisons. The last test passes null handles, so
 * no session is needed.
 */
#include "webagent/SnmpRequest.h"

#include <gtest/gtest.h>

#include <string>

#include "webagent/SNMPVariable.h"
#include "webagent/SnmpVarBind.h"

namespace {

// Number, bytes and OID are set whatever the type is, so a row can pair a type with a value that
// does not fit it, such as an IP address of two bytes.
wa::VarBind binding(uint8_t type, uint32_t number = 0, std::string bytes = "",
                    wa::SnmpOid oid_value = {}) {
  wa::VarBind b;
  b.name = {1, 3, 6, 1};
  b.type = type;
  b.number = number;
  b.bytes = std::move(bytes);
  b.oid_value = std::move(oid_value);
  return b;
}

// Page text and SET text of every type.
TEST(SnmpValues, TextsOfEveryType) {
  // The two texts can differ for one binding. The OID .1.3.321.66 reaches the page as one byte per
  // sub-identifier, so 321 (0x141) leaves only 0x41, 'A', and 66 is 'B', while the SET text keeps
  // the full numbers. The letter '0' goes with the SET text "Invalid Type".
  struct Case {
    wa::VarBind b;
    std::string page;
    std::string set;
    char letter;
  } cases[] = {
      {binding(wa::SNMP_INTEGER, static_cast<uint32_t>(-5)), "-5", "-5", 'i'},
      {binding(wa::SNMP_INTEGER, 0x7FFFFFFF), "2147483647", "2147483647", 'i'},
      {binding(wa::SNMP_BIT_STRING, 0, "ab"), "Invalid Type", "ab", 's'},
      {binding(wa::SNMP_OCTET_STRING, 0, "sbx host"), "sbx host", "sbx host", 's'},
      {binding(wa::SNMP_OCTET_STRING, 0, std::string("a\0b", 3)), std::string("a\0b", 3),
       std::string("a\0b", 3), 's'},
      {binding(wa::SNMP_NULL), "NULL", "NULL", 's'},
      {binding(wa::SNMP_OBJECT_ID, 0, "", {1, 3, 0x141, 66}),
       std::string("\x01\x03"
                   "AB"),
       ".1.3.321.66", 'o'},
      {binding(wa::SNMP_IPADDRESS, 0, std::string("\x7f\x00\x00\x01", 4)), "127.0.0.1", "127.0.0.1",
       'a'},
      {binding(wa::SNMP_IPADDRESS, 0, "ab"), "Invalid Type", "Invalid Type", '0'},  // too short
      {binding(wa::SNMP_COUNTER, 3000000000u), "3000000000", "3000000000", 'u'},
      {binding(wa::SNMP_GAUGE, 0xFFFFFFFFu), "4294967295", "4294967295", 'u'},
      {binding(wa::SNMP_TIMETICKS, 4200), "4200", "4200", 't'},
      {binding(wa::SNMP_OPAQUE, 0, "\x0a\xff"), "<0x0A><0xFF>", "0AFF", 'x'},
      {binding(wa::SNMP_OPAQUE, 0, "ab"), "<0x61><0x62>", "6162", 'x'},
      {binding(0x46 /* Counter64 */, 1), "Invalid Type", "Invalid Type", '0'},
      {binding(0x80 /* noSuchObject */), "Invalid Type", "Invalid Type", '0'},
  };
  for (const auto &c : cases) {
    // The type is a uint8_t, which a stream prints as a character, hence the cast to int in the
    // messages.
    EXPECT_EQ(wa::SNMPVariable::ValueText(c.b), c.page) << int(c.b.type);
    std::string text;
    EXPECT_EQ(wa::SnmpVarToSetText(c.b, text), c.letter) << int(c.b.type);
    EXPECT_EQ(text, c.set) << int(c.b.type);
  }
}

TEST(SnmpValues, FromStringByType) {
  struct Case {
    uint8_t type;
    std::string text;
    bool ok;
    uint32_t number;
    std::string bytes;
  } cases[] = {
      {wa::SNMP_INTEGER, "-42", true, static_cast<uint32_t>(-42), ""},
      {wa::SNMP_INTEGER, "abc", true, 0, ""},
      {wa::SNMP_COUNTER, "3000000000", true, 3000000000u, ""},
      {wa::SNMP_GAUGE, " 17x", true, 17, ""},
      {wa::SNMP_TIMETICKS, "100", true, 100, ""},
      {wa::SNMP_OCTET_STRING, "new text", true, 0, "new text"},
      {wa::SNMP_OPAQUE, "ab", true, 0, "ab"},
      {wa::SNMP_IPADDRESS, "10.1.2.3", true, 0, std::string("\x0a\x01\x02\x03", 4)},
      {wa::SNMP_IPADDRESS, "10.1.2", false, 0, "old"},
      {wa::SNMP_NULL, "x", false, 0, "old"},
      {wa::SNMP_OBJECT_ID, "1.3", false, 0, "old"},
      {wa::SNMP_BIT_STRING, "x", false, 0, "old"},
  };
  for (const auto &c : cases) {
    // The bytes start as "old" so that a refused text can be seen to leave them alone.
    wa::VarBind b = binding(c.type, 0, "old");
    EXPECT_EQ(wa::SNMPVariable::FromString(b, c.text), c.ok) << c.text;
    // Numeric types that succeed are judged by their number. The other rows are judged by bytes,
    // and that includes the refused ones.
    if (c.type != wa::SNMP_OCTET_STRING && c.type != wa::SNMP_OPAQUE &&
        c.type != wa::SNMP_IPADDRESS && c.ok) {
      EXPECT_EQ(b.number, c.number) << c.text;
    } else {
      EXPECT_EQ(b.bytes, c.bytes) << c.text;
    }
  }
}

TEST(SnmpOids, CopyCompareAndPrefix) {
  wa::SnmpOid dst = {9};
  EXPECT_FALSE(wa::SnmpOidCopy(dst, {}));
  EXPECT_EQ(dst, wa::SnmpOid{9});
  // 41 sub-identifiers are one over the limit; 40 is the largest size accepted.
  EXPECT_FALSE(wa::SnmpOidCopy(dst, wa::SnmpOid(41, 1)));
  EXPECT_TRUE(wa::SnmpOidCopy(dst, wa::SnmpOid(40, 1)));
  EXPECT_EQ(dst.size(), 40u);

  struct Case {
    wa::SnmpOid a, b;
    size_t n;
    int compare, prefix;
  } cases[] = {
      {{1, 3, 6}, {1, 3, 6}, 3, 0, 0},
      {{1, 3, 6}, {1, 3, 7}, 2, 1, 0},
      {{1, 3, 6}, {1, 3, 7}, 3, 1, 1},
      {{1, 3}, {1, 3, 6}, 2, 1, 0},
      {{1, 3}, {1, 3, 6}, 3, 1, 1},  // a is shorter than the prefix
      {{}, {}, 0, 0, 0},
  };
  for (const auto &c : cases) {
    // The result tells equal from different, not which sorts first: {1, 3, 6} against {1, 3, 7}
    // gives 1 although it is the lower one. With n = 2 the same pair shares its prefix, which
    // gives 0.
    EXPECT_EQ(wa::SnmpOidCompare(c.a, c.b), c.compare);
    EXPECT_EQ(wa::SnmpOidPrefixEqual(c.a, c.b, c.n), c.prefix);
  }
}

TEST(SnmpOids, VariableKeepsOnlyOidsWithinTheLimit) {
  wa::SnmpOid long_oid(41, 1);
  // An OID over the limit raises no error here; the variable simply ends up with an empty name.
  wa::SNMPVariable v(long_oid);
  EXPECT_TRUE(v.GetBinding().name.empty());
  EXPECT_EQ(v.ToString(), "NULL");
  EXPECT_EQ(v.GetSuffix(), "");
  wa::SnmpOid ok(40, 1);
  wa::SNMPVariable w(ok.size(), ok.data());
  EXPECT_EQ(w.GetBinding().name, ok);
}

TEST(SnmpLinks, NullHandles) {
  EXPECT_FALSE(wa::SnmpClose(nullptr));
  wa::VarBindList list(1);
  int status = 0, index = 0;
  EXPECT_FALSE(wa::SnmpRequest(nullptr, wa::SNMP_REQUEST_GET, list, status, index));
}

}  // namespace
