/*
 * Checks the translation between the words of a MIB definition and numeric codes, for syntax,
 * access and status. Words are matched exactly, and what is not recognised becomes an UNKNOWN code
 * or name instead of an error.
 */
#include "runtime/mibdef.h"

#include <gtest/gtest.h>

namespace {

// The two directions are not inverses: the word is read as "DisplayString" but the code prints as
// "DISPLAYSTRING", which would not be read back. Of these words only "INTEGER" survives the round
// trip.
TEST(MibDef, SyntaxWordsAndNames) {
  struct Case {
    const char *word;
    int code;
    const char *name;
  } cases[] = {
      {"Aggregate", 1, "AGGREGATE"},
      {"Counter", 2, "COUNTER"},
      {"DisplayString", 3, "DISPLAYSTRING"},
      {"Gauge", 4, "GAUGE"},
      {"INTEGER", 5, "INTEGER"},
      {"IpAddress", 6, "IPADDRESS"},
      {"NetworkAddress", 7, "NETWORKADDRESS"},
      {"ObjectID", 8, "OBJECTID"},
      {"OctetString", 9, "OCTETSTRING"},
      {"PhysAddress", 10, "PHYSADDRESS"},
      {"TimeTicks", 11, "TIMETICKS"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(rt::mib_syntax_from_name(c.word), c.code) << c.word;
    EXPECT_STREQ(rt::mib_syntax_name(c.code), c.name);
  }
  // Wrong case, a trailing space, empty text and a longer word that begins with a known one must
  // all fail, so neither trimming nor prefix matching is allowed.
  for (const char *bad : {"integer", "INTEGER ", "", "Counter32"})
    EXPECT_EQ(rt::mib_syntax_from_name(bad), rt::MIB_SYNTAX_UNKNOWN) << bad;
  EXPECT_EQ(rt::mib_syntax_from_name(nullptr), rt::MIB_SYNTAX_UNKNOWN);
  // 0 and 12 lie just outside the valid range of 1 to 11.
  for (int code : {0, 12, -1}) EXPECT_STREQ(rt::mib_syntax_name(code), "UNKNOWN");
}

// "write-only" and "current" are SNMP words too, but are not in the sets accepted here. Names are
// checked by literal code, 4 being the first past the end.
TEST(MibDef, AccessAndStatus) {
  EXPECT_EQ(rt::mib_access_from_name("not-accessible"), rt::MIB_ACCESS_NOT_ACCESSIBLE);
  EXPECT_EQ(rt::mib_access_from_name("read-only"), rt::MIB_ACCESS_READ_ONLY);
  EXPECT_EQ(rt::mib_access_from_name("read-write"), rt::MIB_ACCESS_READ_WRITE);
  EXPECT_EQ(rt::mib_access_from_name("write-only"), rt::MIB_ACCESS_UNKNOWN);
  EXPECT_EQ(rt::mib_access_from_name("READ-ONLY"), rt::MIB_ACCESS_UNKNOWN);
  EXPECT_STREQ(rt::mib_access_name(1), "NOT-ACCESSIBLE");
  EXPECT_STREQ(rt::mib_access_name(2), "READ-ONLY");
  EXPECT_STREQ(rt::mib_access_name(3), "READ-WRITE");
  EXPECT_STREQ(rt::mib_access_name(4), "UNKNOWN");

  EXPECT_EQ(rt::mib_status_from_name("deprecated"), rt::MIB_STATUS_DEPRECATED);
  EXPECT_EQ(rt::mib_status_from_name("mandatory"), rt::MIB_STATUS_MANDATORY);
  EXPECT_EQ(rt::mib_status_from_name("optional"), rt::MIB_STATUS_OPTIONAL);
  EXPECT_EQ(rt::mib_status_from_name("current"), rt::MIB_STATUS_UNKNOWN);
}

}  // namespace
