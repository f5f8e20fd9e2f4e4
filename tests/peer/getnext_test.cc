/*
 * Each test hands a GETNEXT request straight to peer::answer_request and compares the OID of the
 * reply, as text, with the one expected next. The fixture tests go through next(), which folds a
 * refused request into the word "error", so one string comparison covers both outcomes. The last
 * test runs without the fixture, in a fresh root, to show what is answered when no definitions are
 * loaded.
 */
#include <gtest/gtest.h>

#include "peer/request.h"
#include "tests/peer/peer_registry.h"

namespace {

using sbxtest::HO;
using sbxtest::request;

// Both prefixes end in a dot, so the remaining arcs are appended directly. A start at the group
// itself has to be spelled out without it.
const std::string ME = "1.3.6.1.4.1.94761.10.";
const std::string AP = "1.3.6.1.4.1.94761.21.";

class GetNextTest : public peertest::PeerRegistryTest {
 protected:
  // The OID and integer of the answer, or "error".
  std::string next(const std::string &oid, int32_t *integer = nullptr) {
    rt::RouterData reply;
    // On a refusal this returns before *integer is written, so the caller's variable still holds
    // the value of an earlier answer.
    if (!peer::answer_request(request(rt::REQ_GETNEXT, oid), reply)) return "error";
    if (integer != nullptr) *integer = reply.int_value;
    return sbxtest::text(reply);
  }
};

// Each row is one independent step from a start OID, which need not exist. For example,
// 2.3.1.1.2.0.7 sorts after row 0 and before row 1, so row 1 is the answer. The two large arcs
// guard the row comparison: 4294967295 taken as a signed 32-bit number would be -1 and would
// wrongly lead back to row 0.
TEST_F(GetNextTest, WalksInOidOrder) {
  struct {
    const char *name;
    std::string from;
    std::string to;
  } cases[] = {
      {"group start", "1.3.6.1.4.1.94761.11", HO + "1.1.0"},
      {"next scalar", HO + "1.1.0", HO + "1.2.0"},
      {"scalar without .0", HO + "2.2.1", HO + "2.2.1.0"},
      {"missing items are passed over", HO + "2.2.1.0", HO + "2.2.4.0"},
      {"column without row", HO + "2.3.1.1.2", HO + "2.3.1.1.2.0"},
      {"bad row file is passed over", HO + "2.3.1.1.2.1", HO + "2.3.1.1.2.3"},
      {"start longer than a row", HO + "2.3.1.1.2.0.7", HO + "2.3.1.1.2.1"},
      {"last row to the next column", HO + "2.3.1.1.1.3", HO + "2.3.1.1.2.0"},
      {"missing files to the next object", HO + "2.3.1.1.2.3", HO + "2.7.2.1.4.1"},
      {"a row arc beyond 31 bits is after every row", HO + "2.3.1.1.2.4294967295",
       HO + "2.7.2.1.4.1"},
      {"a start beyond 31 bits is after every row", HO + "2.3.1.1.1.2147483648.0",
       HO + "2.3.1.1.2.0"},
      {"into the memory group", HO + "2.7.2.1.9.1", HO + "2.13.1.0"},
      {"an item of unknown type gets the error reply", HO + "2.13.3.0", "error"},
      {"unmapped OIDs are skipped", HO + "2.6", HO + "2.7.2.1.4.1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(next(c.from), c.to);
  }
}

// Running off the end of group 11 gives the error even though group 21 follows in the definitions.
// A start at 94761.9 is refused too, although group 10 sorts after it.
TEST_F(GetNextTest, NeverLeavesTheGroup) {
  EXPECT_EQ(next(HO + "2.13.4.0"), "error");  // the last object of group 11
  EXPECT_EQ(next(HO + "99"), "error");
  EXPECT_EQ(next("1.3.6.1.4.1.94761.11"), HO + "1.1.0");
  EXPECT_EQ(next("1.3.6.1.4.1.94761.12"), "error");
  EXPECT_EQ(next("1.3.6.1.4.1.94761.9"), "error");
}

TEST_F(GetNextTest, RevisionScalarsComeFromTheGroupTableWithoutFiles) {
  int32_t v = 0;
  // Group 10 has no threshold/misc: its revision and condition come from the table, as a GET
  // of them would, then the alarm row that exists, and nothing of group 11.
  EXPECT_EQ(next("1.3.6.1.4.1.94761.10", &v), ME + "1.1.0");
  // The integer belongs to the object that was answered, 1.1.0, not to the OID that was asked for.
  EXPECT_EQ(v, 1);
  EXPECT_EQ(next(ME + "1.1.0", &v), ME + "1.2.0");
  EXPECT_EQ(v, 3);
  EXPECT_EQ(next(ME + "1.2.0"), ME + "1.3.0");
  EXPECT_EQ(next(ME + "1.3.0"), ME + "2.2.2.1.3.1");
  EXPECT_EQ(next(ME + "2.2.2.1.3.1"), "error");
  // Group 21 has its major revision in the file, the rest from the table.
  EXPECT_EQ(next(AP + "1", &v), AP + "1.1.0");
  EXPECT_EQ(next(AP + "1.1.0"), AP + "1.2.0");
  EXPECT_EQ(next(AP + "1.3.0"), "error");
}

// With no definitions only the revision scalars can be reached, so the step after 1.3.0 is already
// refused. The bare 94761 prefix is answered with the first object of group 10, the lowest group.
TEST(GetNextWithoutDefinitions, WalksTheGroupTable) {
  sbxtest::TempRoot root;
  rt::RouterData reply;
  ASSERT_TRUE(peer::answer_request(request(rt::REQ_GETNEXT, "1.3.6.1.4.1.94761.11"), reply));
  EXPECT_EQ(sbxtest::text(reply), HO + "1.1.0");
  ASSERT_TRUE(peer::answer_request(request(rt::REQ_GETNEXT, HO + "1.3.0"), reply) == false);
  ASSERT_TRUE(peer::answer_request(request(rt::REQ_GETNEXT, "1.3.6.1.4.1.94761"), reply));
  EXPECT_EQ(sbxtest::text(reply), "1.3.6.1.4.1.94761.10.1.1.0");
}

}  // namespace
