// The page tags: every output form byte for byte, the registry and the unknown tag.
#include "webagent/VeltraTagAbstract.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "tests/webagent/fake_items.h"
#include "webagent/DataGroup.h"
#include "webagent/ExceptionTrace.h"
#include "webagent/TagRegistry.h"
#include "webagent/UnknownTag.h"
#include "webagent/VltLeafTag.h"
#include "webagent/VltStructTag.h"
#include "webagent/VltTableLeafTag.h"
#include "webagent/VltTableTag.h"

namespace {

using wa::DataGroup;
using watest::FakeColumn;
using watest::FakeItem;

// Gives each test three data groups and a fresh registry. In access mode a tag of the group
// reading prints "1", writing prints "3" and closed prints "0".
class Tags : public ::testing::Test {
 protected:
  void SetUp() override {
    reading = DataGroup::Create("Reading", 2, 0);
    writing = DataGroup::Create("Writing", 2, 3);
    closed = DataGroup::Create("Closed", 0, 0);
    // The result is not kept because the constructor registers the tag, and lookups of unknown
    // names fall back on it.
    new wa::UnknownTag();
  }
  void TearDown() override {
    // Tags go first, since they hold pointers to the groups deleted next.
    wa::DeleteAllTags();
    DataGroup::DeleteAll();
  }

  // Tags are made with new: the registry owns them.
  wa::VltLeafTag *leaf(const std::string &name, const std::string &value, DataGroup *g) {
    return new wa::VltLeafTag(name, std::make_unique<FakeItem>(value, g));
  }
  // Each row is a pair of row index and value. The index is a text, not a position, so "3.2" is as
  // good as "1".
  wa::VltTableLeafTag *column(const std::string &name,
                              const std::vector<std::pair<std::string, std::string>> &rows,
                              DataGroup *g) {
    return new wa::VltTableLeafTag(name, std::make_unique<FakeColumn>(rows, g));
  }
  // Goes through the registry by name instead of using a tag pointer, so an unregistered name ends
  // in the unknown tag's output. Mode 0 is the page form, 1 the raw form and 2 the access rights.
  static std::string render(const std::string &name, int mode) {
    std::ostringstream out;
    wa::FindTagByName(name)->Render(out, mode);
    return out.str();
  }

  DataGroup *reading = nullptr, *writing = nullptr, *closed = nullptr;
};

TEST_F(Tags, EveryOutputFormByteForByte) {
  leaf("sysName", "ab", reading);
  leaf("sysDescr", "a\t\"<b", writing);
  leaf("empty", "", reading);
  leaf("hidden", "secret", closed);
  column("ifDescr", {{"1", "lo"}, {"2", "eth\"0"}}, reading);
  // The indexes differ from those of ifDescr on purpose: ifEntry takes its rows "1" and "3.2" from
  // this column, and ifDescr has no row "3.2", so that cell prints as "".
  column("ifIndex", {{"1", "1"}, {"3.2", "3"}}, writing);
  column("ifNone", {}, reading);
  // The members are registered by leaf() as well, so they can be rendered alone and as part of the
  // struct.
  new wa::VltStructTag("vltHoMemory",
                       {leaf("memSize", "1", writing), leaf("memFree", "x\"y", writing)}, writing);
  // FindTag returns the base type. The casts hold because both names were registered by column()
  // just above.
  new wa::VltTableTag("ifEntry",
                      {static_cast<wa::VltTableLeafTag *>(wa::FindTag("ifIndex")),
                       static_cast<wa::VltTableLeafTag *>(wa::FindTag("ifDescr"))},
                      reading);
  new wa::VltTableTag("noRows", {static_cast<wa::VltTableLeafTag *>(wa::FindTag("ifNone"))},
                      closed);
  new wa::VltStructTag("noMembers", {}, reading);
  new wa::VltTableTag("noColumns", {}, reading);

  // A quote in a value is written as "&#034", which keeps it from ending the JavaScript string
  // around it.
  const std::string memory =
      "\nfunction cvltHoMemory(memSize, memFree) {\n"
      "\tthis.memSize = memSize;\n"
      "\tthis.memFree = memFree;\n"
      "   }\n"
      "\n"
      "vltHoMemory = new cvltHoMemory(\"1\", \"x&#034y\");\n";
  // Escapes have three digits and no semicolon, so eth"0 prints as "eth&#0340", where the last 0
  // is the value's own. Raw mode prints the same value as the character codes 101, 116, 104, 34
  // and 48.
  struct {
    std::string tag;
    int mode;
    std::string out;
  } cases[] = {
      // Scalars: the escaped value without quotes or line end, byte codes, rights.
      {"sysName", 0, "ab"},
      {"sysName", 1, "sysName = new Array();\nsysName[0] = 97;\nsysName[1] = 98;\n"},
      {"sysName", 2, "1"},
      {"sysDescr", 0, "a&#009&#034&#060b"},
      {"sysDescr", 2, "3"},
      {"empty", 1, "empty = new Array();\n"},
      {"hidden", 0, ""},
      {"hidden", 1, "hidden = new Array();\n"},
      {"hidden", 2, "0"},
      // Columns: an array of the rows' values.
      {"ifDescr", 0,
       "\nifDescr = new Array();\nifDescr[0] = \"lo\";\nifDescr[1] = \"eth&#0340\";\n"},
      {"ifDescr", 1,
       "\nifDescr = new Array();\n"
       "ifDescr[0] = new Array();\nifDescr[0][0] = 108;\nifDescr[0][1] = 111;\n"
       "ifDescr[1] = new Array();\nifDescr[1][0] = 101;\nifDescr[1][1] = 116;\n"
       "ifDescr[1][2] = 104;\nifDescr[1][3] = 34;\nifDescr[1][4] = 48;\n"},
      {"ifDescr", 2, "1"},
      {"ifIndex", 2, "3"},
      {"ifNone", 0, "\nifNone = new Array();\n"},
      // Structs: the same in raw mode; access shows the struct's own group.
      {"vltHoMemory", 0, memory},
      {"vltHoMemory", 1, memory},
      {"vltHoMemory", 2, "3"},
      // Tables: the rows of the first column, the others looked up by its row indexes.
      {"ifEntry", 0,
       "\nfunction cifEntry(tableRowIndex, ifIndex, ifDescr) {\n"
       "\tthis.tableRowIndex = tableRowIndex;\n"
       "\tthis.ifIndex = ifIndex;\n"
       "\tthis.ifDescr = ifDescr;\n"
       "   }\n"
       "\n"
       "ifEntry = new Array();\n"
       "ifEntry[0] = new cifEntry(\"1\", \"1\", \"lo\");\n"
       "ifEntry[1] = new cifEntry(\"3.2\", \"3\", \"\");\n"},
      {"ifEntry", 2, "1"},
      {"noRows", 0,
       "\nfunction cnoRows(tableRowIndex, ifNone) {\n"
       "\tthis.tableRowIndex = tableRowIndex;\n"
       "\tthis.ifNone = ifNone;\n"
       "   }\n"
       "\n"
       "noRows = new Array();\n"},
      {"noRows", 2, "0"},
      // Tags whose members were all taken elsewhere still print valid JavaScript.
      {"noMembers", 0, "\nfunction cnoMembers() {\n   }\n\nnoMembers = new cnoMembers();\n"},
      {"noColumns", 0,
       "\nfunction cnoColumns(tableRowIndex) {\n\tthis.tableRowIndex = tableRowIndex;\n   }\n\n"
       "noColumns = new Array();\n"},
      // Unknown names: a bold message, "1" for the rights.
      {"noSuchTag", 0, "<B>Unknown Veltra Tag: noSuchTag</B>"},
      {"noSuchTag", 2, "1"},
      {"<img src=x onerror=alert(1)>", 0,
       "<B>Unknown Veltra Tag: &#060img src=x onerror=alert(1)&#062</B>"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(render(c.tag, c.mode), c.out) << c.tag << " mode " << c.mode;
}

TEST_F(Tags, TheUnknownTagRendersTheLatestMiss) {
  EXPECT_EQ(render("firstMiss", 0), "<B>Unknown Veltra Tag: firstMiss</B>");
  // A lookup that misses stores the name in the single unknown tag and returns that tag, so a
  // later miss replaces the earlier name.
  EXPECT_EQ(wa::FindTag("secondMiss"), wa::UnknownTag::Instance());
  EXPECT_TRUE(wa::TagExists("UnknownTag"));
  EXPECT_FALSE(wa::TagExists("secondMiss"));
  // "UnknownTag" is itself registered, so this lookup is a hit and leaves "secondMiss" in place.
  EXPECT_EQ(render("UnknownTag", 0), "<B>Unknown Veltra Tag: secondMiss</B>");
}

TEST_F(Tags, RegistryKeepsTheFirstTagOfANameInByteOrder) {
  wa::VltLeafTag *first = leaf("b", "first", reading);
  leaf("a", "", reading);
  leaf("B", "", reading);
  // A second tag of the same name is turned away, so the registry will not delete it and the test
  // has to own it.
  auto second = std::unique_ptr<wa::VltLeafTag>(leaf("b", "second", reading));  // not registered
  EXPECT_EQ(wa::FindTag("b"), first);
  EXPECT_EQ(render("b", 0), "first");

  std::vector<std::string> order;
  // The walk goes from name to name, not by iterator. Byte order puts capitals first: 'B' (0x42),
  // 'U' (0x55), 'a' (0x61), 'b' (0x62).
  for (wa::VeltraTagAbstract *t = wa::FirstTag(); t != nullptr; t = wa::NextTag(t->GetName()))
    order.push_back(t->GetName());
  EXPECT_EQ(order, (std::vector<std::string>{"B", "UnknownTag", "a", "b"}));
  EXPECT_EQ(wa::NextTag("notThere"), nullptr);

  // The unknown tag is deleted with the rest, so from here a miss gives null. The pointer first is
  // dangling after this call.
  wa::DeleteAllTags();
  EXPECT_EQ(wa::FirstTag(), nullptr);
  EXPECT_EQ(wa::UnknownTag::Instance(), nullptr);
  EXPECT_EQ(wa::FindTag("b"), nullptr);  // no unknown tag before the next start-up
}

TEST_F(Tags, GroupsCacheAndInvalidationReachMembersAndColumns) {
  auto *size = leaf("memSize", "1", reading), *free_mem = leaf("memFree", "2", reading);
  // One member comes through the constructor and one through AddMember, so that both ways are
  // shown to link a member to its struct. The table below gets its column only through AddColumn.
  auto *mem = new wa::VltStructTag("mem", {size}, reading);
  mem->AddMember(free_mem);
  auto *idx = column("idx", {{"1", "1"}}, reading);
  auto *table = new wa::VltTableTag("tab", {}, reading);
  table->AddColumn(idx);

  EXPECT_FALSE(mem->IsCached());
  render("mem", 0);
  render("tab", 0);
  // Rendering the struct also fills the caches of its members.
  EXPECT_TRUE(mem->IsCached() && size->IsCached() && free_mem->IsCached());
  EXPECT_TRUE(table->IsCached());
  // This second rendering comes after the cache is filled and must still give the full text.
  EXPECT_NE(render("mem", 0).find("mem = new cmem(\"1\", \"2\");"), std::string::npos);

  // Invalidation travels from a member up to the struct that prints it, as the struct's cached
  // text contains the old value. The sibling memFree keeps its cache.
  wa::InvalidateTag("memSize");
  EXPECT_FALSE(mem->IsCached());
  EXPECT_TRUE(free_mem->IsCached());
  wa::InvalidateAllTags();
  EXPECT_FALSE(free_mem->IsCached() || table->IsCached());

  // A group set on the struct or table reaches every member or column.
  mem->SetDataGroup(writing);
  table->SetDataGroup(closed);
  EXPECT_EQ(render("mem", 2), "3");
  EXPECT_EQ(render("memFree", 2), "3");
  EXPECT_TRUE(size->IsWritable());
  EXPECT_EQ(render("tab", 2), "0");
  EXPECT_EQ(render("idx", 2), "0");
  // Without read rights the column still shows how many rows it has, but each value is empty.
  EXPECT_EQ(render("idx", 0), "\nidx = new Array();\nidx[0] = \"\";\n");  // no rights: ""
}

TEST_F(Tags, AColumnOverAScalarItemRaisesTheBadCastTrace) {
  // The constructor accepts an item of either kind, so the mismatch surfaces only when the tag
  // first asks for rows. The constructor stands outside the try block, where an early exception
  // would fail the test.
  auto *odd = new wa::VltTableLeafTag("odd", std::make_unique<FakeItem>("v", reading));
  try {
    odd->RowCount();
    FAIL() << "no exception";
  } catch (const wa::ExceptionTrace &e) {
    EXPECT_NE(std::string(e.what()).find("\n\nAttempt to cast classes that aren't related."),
              std::string::npos)
        << e.what();
  }
  // RowIndex is checked on its own because a caller may reach it without RowCount.
  EXPECT_THROW(odd->RowIndex(0), wa::ExceptionTrace);
}

}  // namespace
