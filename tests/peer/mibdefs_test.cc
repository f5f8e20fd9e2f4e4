/*
 * Checks the static MIB tables and the sorted definition array that get_mib_defs builds from them.
 * The fixture builds the array before each test and frees it afterwards, so every test starts from
 * a fresh one. Only part of the definition rows are paired with a registry file: 70 of 86 are
 * mapped, and lookups of the other 16 must fail.
 */
#include "peer/mibdefs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "runtime/mibdef.h"
#include "tests/support/fixtures.h"

namespace {

class MibDefsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(peer::get_mib_defs(), 0); }
  void TearDown() override { peer::free_mib_defs(); }
  sbxtest::TempRoot root_;
};

TEST_F(MibDefsTest, TableCounts) {
  std::size_t rows = 0, scalars = 0, tables = 0;
  // The table has no stored length; a row with a null name ends it.
  for (const auto *r = peer::mib_def_table; r->name != nullptr; ++r) {
    ++rows;
    EXPECT_NE(rt::mib_syntax_from_name(r->syntax), rt::MIB_SYNTAX_UNKNOWN) << r->name;
    EXPECT_NE(rt::mib_access_from_name(r->access), rt::MIB_ACCESS_UNKNOWN) << r->name;
    EXPECT_NE(rt::mib_status_from_name(r->status), rt::MIB_STATUS_UNKNOWN) << r->name;
  }
  EXPECT_EQ(rows, 86u);
  std::set<std::string> names;
  for (const auto &p : peer::mib_pairs_table) {
    // The set drops repeated names, so 70 names against 35 scalars and 35 table columns shows that
    // no name is paired twice.
    names.insert(p.name);
    if (p.kind == peer::SCALAR) {
      ++scalars;
      EXPECT_EQ(p.instance_arcs, 0) << p.name;
    } else {
      ++tables;
      EXPECT_EQ(p.instance_arcs, 1) << p.name;
    }
  }
  EXPECT_EQ(names.size(), 70u);
  EXPECT_EQ(scalars, 35u);
  EXPECT_EQ(tables, 35u);
  EXPECT_EQ(peer::mibdefs_count(), 70);
}

// The strict comparison rules out duplicate OIDs as well as a wrong order. Word 7, counted from 0,
// is the arc after 94761, which is the group number.
TEST_F(MibDefsTest, ArrayIsSortedGroupTenFirst) {
  const auto *a = peer::mibdefs_array();
  for (int i = 1; i < peer::mibdefs_count(); ++i)
    EXPECT_LT(rt::oid_compare(a[i - 1].def->oid, a[i].def->oid), 0) << a[i].oid_text;
  EXPECT_EQ(a[0].def->oid->words[7], 10u);
  EXPECT_EQ(a[peer::mibdefs_count() - 1].def->oid->words[7], 21u);
  EXPECT_STREQ(a[0].def->pairs->name, "vltMeMibRevMajor");
}

// A scalar matches only with a final .0 and maps to a plain file. A column needs exactly one row
// arc, which becomes the file suffix: 11.2.3.1.1.2.3 is column 2, row 3, and gives host/cpu.3.
TEST_F(MibDefsTest, LookupMapsOidsToFiles) {
  const std::string reg = root_.suite() + "/var/spool/veltra/foundation/registry/";
  struct {
    const char *oid;
    const char *path;  // null: no definition
    const char *name;
  } cases[] = {
      {"1.3.6.1.4.1.94761.11.2.2.1.0", "host/info", "vltHoName"},
      {"1.3.6.1.4.1.94761.11.2.3.1.1.2.3", "host/cpu.3", "vltHoCpuUtilMin"},
      {"1.3.6.1.4.1.94761.10.2.2.2.1.13.7", "threshold/entry.7", "vltMeAlarmExtendedDescription"},
      {"1.3.6.1.4.1.94761.21.2.2.2.0", "host/appliance", "vltApApplianceDescription"},
      {"1.3.6.1.4.1.94761.11.2.3.1.1.2.3.1", nullptr, nullptr},  // two index arcs
      {"1.3.6.1.4.1.94761.11.2.3.1.1.2", nullptr, nullptr},      // column without a row
      {"1.3.6.1.4.1.94761.11.2.2.1.5", nullptr, nullptr},        // scalar at .5
      {"1.3.6.1.4.1.94761.11.2.2.1", nullptr, nullptr},          // scalar without .0
      {"1.3.6.1.4.1.94761.11.2.6.1.1.2.1", nullptr, nullptr},    // not mapped
      {"1.3.6.1.4.1.94761.11.2.12.2.0", nullptr, nullptr},       // not mapped
      {"1.3.6.1.4.1.94761.11.2.12.1.0", "host/misc", "vltHoClientLastModified"},
      {"1.3.6.1.4.1.94761", nullptr, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.oid);
    rt::OidPtr oid(rt::vlt_make_oid_from_dot(c.oid));
    std::string path;
    peer::mib_def *def = nullptr;
    int r = peer::lookup_mib_def(oid.get(), path, &def);
    // A failed lookup leaves no path or definition to compare, so the row ends here.
    if (c.path == nullptr) {
      EXPECT_EQ(r, -1);
      continue;
    }
    ASSERT_EQ(r, 0);
    EXPECT_EQ(path, reg + c.path);
    EXPECT_STREQ(def->pairs->name, c.name);
  }
}

// The appended .1 has the form of a row, so a lookup fails for want of a mapping and not merely
// for a missing arc.
TEST_F(MibDefsTest, EveryUnmappedRowFindsNoDefinition) {
  int unmapped = 0;
  for (const auto *r = peer::mib_def_table; r->name != nullptr; ++r) {
    if (peer::find_pairs_entry(r->name) != nullptr) continue;
    ++unmapped;
    std::string text = std::string(r->oid) + ".1";
    rt::OidPtr oid(rt::vlt_make_oid_from_dot(text.c_str()));
    std::string path;
    peer::mib_def *def = nullptr;
    EXPECT_EQ(peer::lookup_mib_def(oid.get(), path, &def), -1) << r->name;
  }
  EXPECT_EQ(unmapped, 16);
}

// The text is allocated for the caller, who must release it with free. An unmapped name and an
// unknown one both give null.
TEST_F(MibDefsTest, FindMibOidGivesTextAndKind) {
  int kind = 0;
  char *text = peer::find_mib_oid("vltHoCpuUtilMin", &kind);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "1.3.6.1.4.1.94761.11.2.3.1.1.2");
  EXPECT_EQ(kind, peer::TABLE);
  std::free(text);
  EXPECT_EQ(peer::find_mib_oid("vltHoClientName", &kind), nullptr);  // not mapped
  EXPECT_EQ(peer::find_mib_oid("nothing", &kind), nullptr);
  // This has to be an ASSERT, because the next line dereferences the entry.
  ASSERT_NE(peer::find_pairs_entry("vltHoTrapFlags"), nullptr);
  EXPECT_STREQ(peer::find_pairs_entry("vltHoTrapFlags")->object_file, "host/misc");
}

}  // namespace
