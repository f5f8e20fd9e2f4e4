// The MIB compiler: its records, its refusals, and the project's own VltWebMib.bin, whose
// maker's groups must name exactly what the peer manager's built-in table names.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "peer/mibdefs.h"
#include "tests/support/fixtures.h"
#include "webagent/MIBMgmtDataAbstract.h"
#include "webagent/MIBNode.h"
#include "webagent/TagRegistry.h"
#include "webagent/VltLeafTag.h"
#include "webagent/VltTableLeafTag.h"

namespace {

const std::string DATA_DIR = std::string(SBX_BIN_DIR) + "/../data/";
// The final dot makes this a prefix of whole arcs: 1.3.6.1.4.1.947610 does not match. It has no
// leading dot because node_oid writes none.
const std::string MAKER = "1.3.6.1.4.1.94761.";

struct ToolRun {
  int status;
  std::string err;
};

// Each call overwrites in.txt and the error file in the same root, so one TempRoot serves many
// runs. A compiler ended by a signal gives status -1, which no expected status equals.
ToolRun compile(const sbxtest::TempRoot &tr, const std::string &text) {
  tr.write("in.txt", text);
  std::string err = tr.root() + "/err";
  sbxtest::Child c(
      {std::string(SBX_BIN_DIR) + "/sbxmibcompile", tr.root() + "/in.txt", tr.root() + "/out.bin"},
      {}, "", err);
  int st = c.wait(10000);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, sbxtest::read_file(err)};
}

// Shifts put the lowest byte first whatever the host's byte order: 258 gives the bytes 2, 1, 0, 0.
// The braces build a string of exactly four characters, zero bytes included.
std::string le32(uint32_t v) {
  return {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24)};
}

TEST(MibCompiler, WritesPreOrderRecordsWithChildrenBySubId) {
  sbxtest::TempRoot tr;
  ToolRun r = compile(tr,
                      "# a comment\n"
                      "iso 1\n"
                      "   org  1.3   # indentation and comments are for the reader\n"
                      "\n"
                      "  b 1.3.9\n"
                      "  a 1.3.2\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // Five 32-bit fields, then the name without a terminator. The second field is the number of
  // direct children, the third the name's length and the fifth the node's last arc; "org" takes 20
  // + 3 = 23 bytes.
  auto rec = [](uint32_t children, const std::string &name, uint32_t sub) {
    return le32(0) + le32(children) + le32(uint32_t(name.size())) + le32(0) + le32(sub) + name;
  };
  // Each parent comes directly before its subtree. The text lists b before a, but the output sorts
  // siblings by last arc, so a with 2 precedes b with 9.
  EXPECT_EQ(sbxtest::read_file(tr.root() + "/out.bin"),
            rec(1, "iso", 1) + rec(2, "org", 3) + rec(0, "a", 2) + rec(0, "b", 9));
  EXPECT_FALSE(sbxtest::file_exists(tr.root() + "/out.bin.tmp"));
}

TEST(MibCompiler, RefusesTextsThatMakeNoTree) {
  // The cases share one directory; each is judged by exit status 1 and by its own message, which
  // names the line at fault where there is one.
  sbxtest::TempRoot tr;
  struct {
    std::string text, why;
  } cases[] = {
      {"", "no nodes"},
      {"iso\n", "line 1: expected a name and a dotted OID"},
      {"iso 1 extra\n", "line 1: expected a name and a dotted OID"},
      {"iso 1\norg 1..3\n", "line 2: bad OID 1..3"},
      {"iso 1\norg 1.x\n", "line 2: bad OID 1.x"},
      {"iso 1\norg 1.4294967296\n", "line 2: bad OID 1.4294967296"},
      {"iso 1.3\n", "line 1: the first node must be the root (one arc)"},
      {"iso 1\nother 2\n", "line 2: a second root 2"},
      {"iso 1\nx 1.3.6\n", "line 2: no parent listed before x"},
      {"iso 1\nx 1.3\nx 1.4\n", "line 3: x already named on line 2"},
      {"iso 1\nx 1.3\ny 1.3\n", "line 3: 1.3 already named by x"},
      {"iso 1\n" + std::string(256, 'n') + " 1.2\n", "line 2: name longer than 255"},
  };
  for (const auto &c : cases) {
    ToolRun r = compile(tr, c.text);
    EXPECT_EQ(r.status, 1) << c.why;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
  }
  std::string deep = "iso 1\n", oid = "1";
  for (int i = 2; i <= 129; ++i) {
    oid += ".1";
    deep += "n" + std::to_string(i) + " " + oid + "\n";
  }
  ToolRun r = compile(tr, deep);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("line 129: OID longer than 128 arcs"), std::string::npos) << r.err;
}

// The item OID of a leaf or column tag without its final 0, or "" for other tags.
std::string node_oid(wa::VeltraTagAbstract *tag) {
  // Both casts give null for a tag or item of another kind, and such tags end as "".
  auto *leaf = dynamic_cast<wa::VltLeafTagAbstract *>(tag);
  auto *item = leaf ? dynamic_cast<wa::MIBMgmtDataAbstract *>(leaf->GetItem()) : nullptr;
  if (item == nullptr) return "";
  std::string text;
  const wa::SnmpOid &oid = item->GetOid();
  // Comparing i + 1 leaves the last arc out and also holds for an empty OID, where size() - 1
  // would wrap around. The arcs 1, 3, 6, 0 give "1.3.6".
  for (size_t i = 0; i + 1 < oid.size(); ++i) text += (i ? "." : "") + std::to_string(oid[i]);
  return text;
}

TEST(ProjectMib, TheMakersGroupsMatchThePeersTableExactly) {
  wa::MIBNode::LoadMibFile(DATA_DIR, "VltWebMib.bin");
  std::map<std::string, std::string> peer;
  // The table ends with a row whose name is null.
  for (const peer::mib_def_row *row = peer::mib_def_table; row->name != nullptr; ++row)
    peer[row->name] = row->oid;
  // The map merges equal names, so matching sizes prove that the peer's table names nothing twice.
  ASSERT_EQ(peer.size(), peer::MIB_DEF_ROWS);

  std::map<std::string, std::string> ours;
  for (wa::VeltraTagAbstract *t = wa::FirstTag(); t != nullptr; t = wa::NextTag(t->GetName())) {
    std::string oid = node_oid(t);
    // rfind from position 0 tests for a prefix, which drops tags outside the maker's subtree and
    // those whose OID came back empty.
    if (oid.rfind(MAKER, 0) == 0) ours[t->GetName()] = oid;
  }
  // Comparing whole maps works in both directions: a name missing on either side fails, as does a
  // name with a different OID.
  EXPECT_EQ(ours, peer);
  // Columns of the peer's tables are column tags here, its scalars leaf tags; except the poll
  // frequencies, each the one leaf below a node that is its parent's only child: the binder
  // takes such a node for a table of one column (walked, it gives the one row "0").
  const std::set<std::string> one_column = {"vltHoOsCommonPollFreq", "vltMeOsCommonPollFreq",
                                            "vltApOsCommonPollFreq"};
  for (const peer::mib_pairs_entry &p : peer::mib_pairs_table) {
    bool column = dynamic_cast<wa::VltTableLeafTag *>(wa::FindTag(p.name)) != nullptr;
    EXPECT_EQ(column, p.kind == peer::TABLE || one_column.count(p.name) != 0) << p.name;
    EXPECT_TRUE(column || dynamic_cast<wa::VltLeafTag *>(wa::FindTag(p.name)) != nullptr) << p.name;
  }
  // The tags live in a registry outside this test, so they are removed before another test can
  // meet them.
  wa::DeleteAllTags();
}

}  // namespace
