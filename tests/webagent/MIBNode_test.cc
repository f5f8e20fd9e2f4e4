// Compiled MIB files: reading, the classification of the nodes, binding into tags and items,
// and damaged files.
#include "webagent/MIBNode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fixtures.h"
#include "webagent/DataGroup.h"
#include "webagent/Errors.h"
#include "webagent/MIBMgmtDataAbstract.h"
#include "webagent/MIBRecord.h"
#include "webagent/TagRegistry.h"
#include "webagent/VltLeafTag.h"
#include "webagent/VltStructTag.h"
#include "webagent/VltTableLeafTag.h"
#include "webagent/VltTableTag.h"

namespace {

using wa::MIBNode;

// One node record: the header (reserved words 0) and the name.
std::string record(uint32_t children, const std::string &name, uint32_t sub_id,
                   int64_t name_length = -1) {
  // A negative name_length means the true length of the name. Any other value is written as given,
  // so a record can claim more bytes than it has; the 64-bit parameter leaves room for 0xFFFFFFFF
  // beside the -1.
  wa::MIBRecordHeader h{};
  h.child_count.set(children);
  h.name_length.set(name_length < 0 ? uint32_t(name.size()) : uint32_t(name_length));
  h.sub_id.set(sub_id);
  // The header's bytes go out as they lie in memory, followed by the name without a terminator;
  // the length field alone tells where the name ends.
  return std::string(reinterpret_cast<const char *>(&h), sizeof h) + name;
}

// A tree written as nested nodes.
struct Node {
  // The empty default for the children lets {"s1", 1} stand for a leaf, so a whole tree can be
  // written as nested braces.
  Node(std::string n, uint32_t s, std::vector<Node> c = {})
      : name(std::move(n)), sub_id(s), children(std::move(c)) {}
  std::string name;
  uint32_t sub_id;
  std::vector<Node> children;
};

// Writes a node before its children, each child with everything below it. No end marks are needed,
// because the child count says how many subtrees follow: iso with a and b gives the records iso
// (2), a (0), b (0).
std::string encode(const Node &n) {
  std::string out = record(uint32_t(n.children.size()), n.name, n.sub_id);
  for (const Node &c : n.children) out += encode(c);
  return out;
}

// The map is keyed by name alone, so names within one test tree must differ or a later node would
// hide an earlier one.
void kinds_of(const MIBNode &n, std::map<std::string, int> &kinds) {
  kinds[n.GetName()] = n.GetKind();
  for (uint32_t i = 0; i < n.GetChildCount(); ++i) kinds_of(*n.GetChild(i), kinds);
}

// ReadTree classifies without binding, so no tags arise here. The tree it returns is a temporary
// that lives until kinds_of is done, and only the copied kinds are kept.
std::map<std::string, int> classify(const Node &tree) {
  std::istringstream in(encode(tree));
  std::map<std::string, int> kinds;
  kinds_of(*MIBNode::ReadTree(in), kinds);
  return kinds;
}

// The OID of a tag's item without its final 0, in dotted decimal.
std::string item_oid(const std::string &tag) {
  // The common base covers scalar leaves as well as table columns. A missing tag or one of another
  // kind gives a text that matches no OID, so the comparison fails with a message instead of a
  // crash.
  auto *leaf = dynamic_cast<wa::VltLeafTagAbstract *>(wa::FindTag(tag));
  if (leaf == nullptr) return "not a leaf or column";
  const wa::SnmpOid &oid = static_cast<wa::MIBMgmtDataAbstract *>(leaf->GetItem())->GetOid();
  std::string text;
  // Every part is printed, the closing 0 included, so sysDescr reads 1.2.1.0.
  for (size_t i = 0; i < oid.size(); ++i) text += (i ? "." : "") + std::to_string(oid[i]);
  return text;
}

// Tags and groups live in global registries. They are emptied after each test, the tags first
// because their items refer to groups, so no test sees the names of another.
class MibFiles : public ::testing::Test {
 protected:
  void TearDown() override {
    wa::DeleteAllTags();
    wa::DataGroup::DeleteAll();
  }
  // One call stands for one file; several calls in a test show how later files meet the tags of
  // earlier ones.
  static void load(const std::string &bytes) {
    std::istringstream in(bytes);
    MIBNode::LoadMibStream(in);
  }
};

TEST_F(MibFiles, NodesAreClassifiedByTheShapeBelowThem) {
  // A struct has at least two leaves and beside them nothing but tables. A table is a node whose
  // only child has the shape of an entry: a struct, or a node with a single leaf. That is why x
  // stays plain although it has one leaf: y stands beside it, so x is not an only child.
  const Node tree{
      "root",
      1,
      {
          {"struct", 1, {{"s1", 1}, {"s2", 2}, {"s3", 3}}},
          {"table", 2, {{"entry", 1, {{"c1", 1}, {"c2", 2}}}}},
          // A table below a struct candidate counts as a table for it.
          {"mixed", 3, {{"m1", 1}, {"m2", 2}, {"mtable", 3, {{"mentry", 1, {{"mc", 1}}}}}}},
          // Two leaves and a plain node: plain.
          {"withPlain", 4, {{"p1", 1}, {"p2", 2}, {"plain", 3, {{"x", 1, {{"xa", 1}}}, {"y", 2}}}}},
          // One leaf and one table: fewer than two leaves, plain.
          {"oneLeaf", 5, {{"o1", 1}, {"otable", 2, {{"oentry", 1, {{"oc", 1}}}}}}},
          // A single leaf child is no table: the node stays plain and its child a leaf.
          {"single", 6, {{"only", 1}}},
          // An entry of one column makes a table as well.
          {"one", 7, {{"oneEntry", 1, {{"oneCol", 1}}}}},
          // A struct as the only child turns into an entry.
          {"wrapper", 8, {{"inner", 1, {{"i1", 1}, {"i2", 2}}}}},
      }};
  std::map<std::string, int> want = {
      {"root", MIBNode::PLAIN},      {"struct", MIBNode::STRUCT}, {"s1", MIBNode::LEAF},
      {"s3", MIBNode::LEAF},         {"table", MIBNode::TABLE},   {"entry", MIBNode::ENTRY},
      {"c1", MIBNode::COLUMN},       {"c2", MIBNode::COLUMN},     {"mixed", MIBNode::STRUCT},
      {"mtable", MIBNode::TABLE},    {"mentry", MIBNode::ENTRY},  {"mc", MIBNode::COLUMN},
      {"withPlain", MIBNode::PLAIN}, {"plain", MIBNode::PLAIN},   {"x", MIBNode::PLAIN},
      {"oneLeaf", MIBNode::PLAIN},   {"otable", MIBNode::TABLE},  {"single", MIBNode::PLAIN},
      {"only", MIBNode::LEAF},       {"one", MIBNode::TABLE},     {"oneEntry", MIBNode::ENTRY},
      {"oneCol", MIBNode::COLUMN},   {"wrapper", MIBNode::TABLE}, {"inner", MIBNode::ENTRY},
      {"i1", MIBNode::COLUMN},
  };
  std::map<std::string, int> got = classify(tree);
  for (const auto &[name, kind] : want) EXPECT_EQ(got[name], kind) << name;
}

TEST_F(MibFiles, OidsRunFromTheRootAndTrailingBytesAreIgnored) {
  // The reader stops after the last subtree that the counts promise, so the text behind it is
  // never looked at. The number 4294967295 checks that a sub-id uses all 32 bits without a sign.
  std::istringstream in(encode({"iso", 1, {{"org", 3, {{"dod", 6}, {"x", 4294967295u}}}}}) +
                        "trailing garbage");
  // root owns the whole tree; the plain pointers to children and parents below are good only as
  // long as it lives.
  auto root = MIBNode::ReadTree(in);
  const MIBNode *org = root->GetChild(0);
  EXPECT_EQ(org->GetChild(1)->GetOidString(), "1.3.4294967295");
  EXPECT_EQ(org->GetChild(0)->GetOid(), (wa::SnmpOid{1, 3, 6}));
  EXPECT_EQ(org->GetParent(), root.get());
  EXPECT_EQ(root->GetParent(), nullptr);
  EXPECT_EQ(org->GetSubId(), 3u);
}

TEST_F(MibFiles, BindingMakesLeafStructAndTableTagsWithTheirOids) {
  // The group must exist before the file is loaded, because the items get it while they are bound.
  auto *def = wa::DataGroup::Create("Default", 2, 0);
  load(encode(
      {"iso",
       1,
       {{"sys", 2, {{"sysDescr", 1}, {"sysName", 5}}},
        {"ifs",
         3,
         {{"ifNumber", 1}, {"ifTable", 2, {{"ifEntry", 1, {{"ifIndex", 1}, {"ifDescr", 2}}}}}}},
        {"lone", 4, {{"loneValue", 9}}}}}));

  auto *sys = dynamic_cast<wa::VltStructTag *>(wa::FindTag("sys"));
  ASSERT_NE(sys, nullptr);
  ASSERT_EQ(sys->GetMembers().size(), 2u);
  // The struct does not hold copies: its member is the very tag that a search by name finds.
  EXPECT_EQ(sys->GetMembers()[1], wa::FindTag("sysName"));  // members are registered tags
  EXPECT_EQ(sys->GetDataGroup(), def);
  EXPECT_EQ(item_oid("sysDescr"), "1.2.1.0");
  EXPECT_EQ(item_oid("sysName"), "1.2.5.0");

  // The table tag comes from the entry node and carries its name; the node above it, ifTable, gets
  // no tag.
  auto *entry = dynamic_cast<wa::VltTableTag *>(wa::FindTag("ifEntry"));
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(entry->GetColumns().size(), 2u);
  EXPECT_EQ(entry->GetColumns()[0]->GetName(), "ifIndex");
  // The parts are iso 1, ifs 3, ifTable 2, ifEntry 1 and ifDescr 2.
  EXPECT_EQ(item_oid("ifDescr"), "1.3.2.1.2.0");  // column OID and the final 0
  EXPECT_NE(dynamic_cast<wa::VltTableLeafTag *>(wa::FindTag("ifIndex")), nullptr);

  EXPECT_NE(dynamic_cast<wa::VltLeafTag *>(wa::FindTag("ifNumber")), nullptr);
  EXPECT_EQ(item_oid("ifNumber"), "1.3.1.0");
  EXPECT_EQ(item_oid("loneValue"), "1.4.9.0");
  EXPECT_EQ(static_cast<wa::VltLeafTag *>(wa::FindTag("ifNumber"))->GetItem()->GetDataGroup(), def);

  // Plain, table and the root nodes bind nothing of their own.
  for (const char *none : {"iso", "ifs", "ifTable", "lone"})
    EXPECT_FALSE(wa::TagExists(none)) << none;
}

TEST_F(MibFiles, TheFirstDefinitionOfANameWinsAndStructsGainNewLeaves) {
  // Three files with overlapping names. The second repeats grp with one known and two new leaves
  // and gives scalar another OID; the third repeats the table with one more column.
  load(encode({"iso", 1, {{"grp", 1, {{"a", 1}, {"b", 2}}}, {"dup", 2, {{"scalar", 7}}}}}));
  load(encode({"iso",
               1,
               {{"grp", 5, {{"a", 1}, {"c", 3}, {"d", 4}}},
                {"dup", 6, {{"scalar", 8}}},
                {"tab", 7, {{"ent", 1, {{"col", 1}}}}}}}));
  load(encode({"iso", 1, {{"tab", 7, {{"ent", 1, {{"col", 1}, {"col2", 2}}}}}, {"z", 2}}}));

  // The second file would have made this 1.6.8.0.
  EXPECT_EQ(item_oid("scalar"), "1.2.7.0");
  auto *grp = static_cast<wa::VltStructTag *>(wa::FindTag("grp"));
  std::vector<std::string> members;
  for (auto *m : grp->GetMembers()) members.push_back(m->GetName());
  // New leaves go behind the existing ones, and the repeated "a" is not added again.
  EXPECT_EQ(members, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(item_oid("a"), "1.1.1.0");
  // One struct can therefore hold members from different branches: a lies below 1.1 and c below
  // 1.5.
  EXPECT_EQ(item_oid("c"), "1.5.3.0");  // the new leaves carry their own file's OIDs
  auto *ent = static_cast<wa::VltTableTag *>(wa::FindTag("ent"));
  // Tables grow the same way: col is already known and only col2 is added.
  ASSERT_EQ(ent->GetColumns().size(), 2u);
  EXPECT_EQ(ent->GetColumns()[1]->GetName(), "col2");
  // A file without the Default group gives items without a group: they cannot be read.
  EXPECT_FALSE(static_cast<wa::VltLeafTag *>(wa::FindTag("scalar"))->GetItem()->CanRead());
}

TEST_F(MibFiles, NamesTakenByAnotherKindKeepTheirTag) {
  load(encode({"iso", 1, {{"x", 1}, {"y", 2}}}));  // x and y: scalars
  // In this file x is a struct and y a table entry, but both names already belong to scalars, so
  // neither a struct tag nor a table tag is made for them.
  load(encode({"iso", 1, {{"x", 5, {{"x1", 1}, {"x2", 2}}}, {"t", 6, {{"y", 1, {{"y1", 1}}}}}}}));
  EXPECT_NE(dynamic_cast<wa::VltLeafTag *>(wa::FindTag("x")), nullptr);
  EXPECT_NE(dynamic_cast<wa::VltLeafTag *>(wa::FindTag("y")), nullptr);
  EXPECT_EQ(item_oid("x2"), "1.5.2.0");  // the members are still tags of their own
  // The parts are iso 1, t 6, y 1, y1 1 and the final 0; the column is bound although its table
  // has no tag.
  EXPECT_EQ(item_oid("y1"), "1.6.1.1.0");
}

TEST_F(MibFiles, EmptyNamesLeafRootsAndMissingFiles) {
  // An empty name is accepted and registered like any other, so the tag is found under "".
  load(encode({"iso", 1, {{"", 3}, {"s", 4}}}));
  EXPECT_EQ(item_oid(""), "1.3.0");
  wa::DeleteAllTags();

  // The root itself is never bound as a leaf, so a file of a single record leaves the registry
  // empty.
  load(record(0, "lonely", 1));
  EXPECT_EQ(wa::FirstTag(), nullptr);

  sbxtest::TempRoot root;
  // A file that does not exist is passed over quietly; file_error is kept for files that are there
  // but damaged.
  EXPECT_NO_THROW(MIBNode::LoadMibFile(root.root() + "/", "nothere.bin"));
  root.write("mine.bin", encode({"iso", 1, {{"f", 2}, {"g", 3}}}));
  MIBNode::LoadMibFile(root.root() + "/", "mine.bin");
  EXPECT_EQ(item_oid("g"), "1.3.0");
}

TEST_F(MibFiles, DamagedFilesRaiseFileErrorAndBindNothing) {
  // These tags are there before the damaged files come, so the list at the end shows both that
  // they survive and that nothing was added.
  load(encode({"iso", 1, {{"earlier", 1}, {"file", 2}}}));
  const std::string good = encode({"iso", 1, {{"a", 1}, {"b", 2}}});
  std::string deep;
  // 200 nested nodes and a leaf make 201 levels, while an OID has at most 128 parts. The reader
  // must refuse such a chain instead of following it down.
  for (int i = 0; i < 200; ++i) deep += record(1, "n", 1);
  deep += record(0, "leaf", 1);
  // The cuts hit different places: 10 bytes end inside the header, 22 inside the name iso, and one
  // byte less than the whole inside the last child. The 256-byte name is complete and followed by
  // another record, so only the length limit can reject it. The count of 1000 stands before bytes
  // for just 100 empty records, and the huge length and count must fail without memory being taken
  // for them.
  struct {
    const char *label;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"short header", good.substr(0, 10)},
      {"truncated name", good.substr(0, 22)},
      {"truncated after a child", good.substr(0, good.size() - 1)},
      {"missing children", record(3, "iso", 1) + record(0, "a", 1)},
      {"huge name length", record(0, "", 1, 0xFFFFFFFFu) + std::string(64, 'x')},
      {"name over 255 bytes", record(0, std::string(256, 'n'), 1) + record(0, "", 1)},
      {"huge child count", record(0xFFFFFFFFu, "iso", 1) + good},
      {"child count beyond the bytes left", record(1000, "iso", 1) + std::string(100 * 20, '\0')},
      {"deeper than an OID can be", deep},
  };
  for (const auto &c : cases) {
    try {
      load(c.bytes);
      // Reached only when load returned normally. The failure is recorded and the loop goes on, so
      // one run reports every file that was wrongly accepted.
      ADD_FAILURE() << c.label << ": no error";
    } catch (const wa::file_error &e) {
      // Searching backwards from position 0 finds the text only at the very start, so this
      // compares the beginning and leaves the rest of the message open.
      EXPECT_EQ(std::string(e.what()).rfind("Error reading MIB file.", 0), 0u) << c.label;
    }
  }
  std::vector<std::string> names;
  for (wa::VeltraTagAbstract *t = wa::FirstTag(); t; t = wa::NextTag(t->GetName()))
    names.push_back(t->GetName());
  // Neither a nor b appears, although the file cut in its last byte held a complete record for a:
  // a file is read to its end before any of it is bound. The tag iso is the struct of the first
  // load.
  EXPECT_EQ(names, (std::vector<std::string>{"earlier", "file", "iso"}));

  // A name of exactly 255 bytes is still a name.
  load(encode({"iso", 1, {{std::string(255, 'n'), 1}, {"other", 2}}}));
  EXPECT_TRUE(wa::TagExists(std::string(255, 'n')));
}

}  // namespace

namespace {

// item_oid of a tag, and the name of its item's group.
std::string group_of(const std::string &tag) {
  // A tag that is no leaf or column and an item without a group both give "-", so a failed check
  // shows a readable name.
  auto *leaf = dynamic_cast<wa::VltLeafTagAbstract *>(wa::FindTag(tag));
  wa::DataGroup *g = leaf ? leaf->GetItem()->GetDataGroup() : nullptr;
  return g ? g->GetName() : "-";
}

// Lays out a small installation for InitializeData: group settings, one component and several MIB
// files. The base class still empties the global registries afterwards, also when a test fails
// before UninitializeData.
class AgentData : public MibFiles {
 protected:
  void SetUp() override {
    // [Groups] lists the group names, and each group has a section with its levels and, as keys
    // without values, the items that belong to it. The name dup also stands in the second group's
    // file, which decides which assignment wins.
    root_.write("webagent/webagent.ini",
                "[Default]\nread=1\nwrite=0\n[Groups]\nFirst=\n[First]\nread=2\nwrite=2\n"
                "compOnly\ndup\n");
    root_.write("webagent/zz.dgp",
                "[Groups]\nSecond=\n[Second]\nread=3\nwrite=0\notherOnly\ndup\n");
    // This entry makes compmib.bin the component's file; othermib.bin is named by no component and
    // comes after it.
    root_.write("webagent/acomp.ini", "[AgentConfiguration]\nName=A\nCompiledMib=compmib.bin\n");
    // Each file gives dup another number, here 1, then 3, 5 and 8, so its OID tells which file
    // defined it.
    root_.write("webagent/VltWebMib.bin", encode({"iso", 1, {{"dup", 1}, {"makerOnly", 2}}}));
    root_.write("webagent/compmib.bin", encode({"iso", 1, {{"dup", 3}, {"compOnly", 4}}}));
    root_.write("webagent/othermib.bin", encode({"iso", 1, {{"dup", 5}, {"otherOnly", 6}}}));
    // The maker's file under another case is not loaded a second time.
    root_.write("webagent/vltwebmib.bin", encode({"iso", 1, {{"notLoaded", 7}, {"dup", 8}}}));
  }
  sbxtest::TempRoot root_;
};

TEST_F(AgentData, LoadsTheMakersFileThenComponentsThenTheOthersAndAssignsGroups) {
  wa::InitializeData(root_.root());
  // iso of each file is a struct of two scalars; the first file's definitions win.
  EXPECT_EQ(item_oid("dup"), "1.1.0");
  EXPECT_EQ(item_oid("compOnly"), "1.4.0");
  EXPECT_EQ(item_oid("otherOnly"), "1.6.0");
  EXPECT_FALSE(wa::TagExists("notLoaded"));
  // An item that no group section names stays in Default, which it got when it was bound.
  EXPECT_EQ(group_of("makerOnly"), "Default");
  EXPECT_EQ(group_of("compOnly"), "First");
  EXPECT_EQ(group_of("otherOnly"), "Second");
  // Groups follow the opposite rule to definitions: the OID of dup is from the first file, its
  // group from the last assignment.
  EXPECT_EQ(group_of("dup"), "Second");  // the group read last
  EXPECT_EQ(wa::DataGroup::Find("Default")->GetReadLevel(), 1);
  std::ostringstream out;
  // After InitializeData a search for an unknown name still gives a tag that can be rendered, and
  // its text names what was asked for.
  wa::FindTag("nothing")->Render(out, 0);
  EXPECT_EQ(out.str(), "<B>Unknown Veltra Tag: nothing</B>");

  // Ends the start's work for both registries, tags and groups, including Default.
  wa::UninitializeData();
  EXPECT_EQ(wa::FirstTag(), nullptr);
  EXPECT_EQ(wa::DataGroup::Count(), 0u);
}

TEST_F(AgentData, ADamagedFileEndsTheStartWithEarlierTagsKept) {
  // Two bytes are too short for a header. The file is the last to be loaded, so the maker's file
  // and the component's are bound by the time the error comes.
  root_.write("webagent/othermib.bin", "\x01\x02");
  EXPECT_THROW(wa::InitializeData(root_.root()), wa::file_error);
  EXPECT_TRUE(wa::TagExists("makerOnly") && wa::TagExists("compOnly"));
  // The start did not finish, but the tags and groups it had made are still there and need the
  // same clean-up.
  wa::UninitializeData();
}

}  // namespace
