/*
 * Passes request frames straight to the peer's answer function, with no router link or daemon
 * running, and checks the reply frame it fills in. Most tests run on the definitions and crafted
 * registry files set up by the shared fixture, so the expected values must follow those files. The
 * last test does without definitions to reach the built-in fallback.
 */
#include "peer/request.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/peer/peer_registry.h"
#include "tests/support/registry_files.h"

namespace {

using sbxtest::HO;
using sbxtest::request;

// One GET and the reply it should get. Empty bytes mean that integer is compared, so a case
// expecting an empty string cannot be written this way.
struct GetCase {
  const char *name;
  std::string oid;
  int32_t type;       // expected reply value type; ERROR for the error reply
  int32_t integer;    // for integral types
  std::string bytes;  // for byte types
};

class RequestTest : public peertest::PeerRegistryTest {};

TEST_F(RequestTest, GetAnswersEveryItemType) {
  // An OID value travels as an array of 32-bit arcs in host byte order, so these 12 arcs are
  // compared as 48 raw bytes.
  const uint32_t oid_value[] = {1, 3, 6, 1, 4, 1, 94761, 11, 2, 13, 1, 0};
  std::string oid_bytes(reinterpret_cast<const char *>(oid_value), sizeof oid_value);
  const GetCase cases[] = {
      {"signed", HO + "2.13.1.0", rt::ROUTER_VALUE_INTEGER, 2048, ""},
      {"unsigned", HO + "2.13.2.0", rt::ROUTER_VALUE_COUNTER, static_cast<int32_t>(0xFFFFFFF0u),
       ""},
      {"gauge", HO + "2.13.3.0", rt::ROUTER_VALUE_GAUGE, 77, ""},
      {"unknown type", HO + "2.13.4.0", rt::ROUTER_VALUE_ERROR, 0, ""},
      {"string", HO + "2.2.1.0", rt::ROUTER_VALUE_OCTETS, 0, "box"},
      {"raw", HO + "2.7.2.1.6.1", rt::ROUTER_VALUE_OCTETS, 0, std::string("\x07\xea\x0c\x15", 4)},
      {"ipaddress", HO + "2.7.2.1.9.1", rt::ROUTER_VALUE_IPADDRESS, 0,
       std::string("\x0a\0\0\x01", 4)},
      {"long string is cut", HO + "2.7.2.1.4.1", rt::ROUTER_VALUE_OCTETS, 0, std::string(256, 'n')},
      {"oid", "1.3.6.1.4.1.94761.10.2.2.2.1.3.1", rt::ROUTER_VALUE_OID, 0, oid_bytes},
      {"table row", HO + "2.3.1.1.2.3", rt::ROUTER_VALUE_INTEGER, 13, ""},
      {"bad row file", HO + "2.3.1.1.2.2", rt::ROUTER_VALUE_ERROR, 0, ""},
      {"missing row", HO + "2.3.1.1.2.9", rt::ROUTER_VALUE_ERROR, 0, ""},
      {"missing item", HO + "2.2.3.0", rt::ROUTER_VALUE_ERROR, 0, ""},
      {"scalar at .5", HO + "2.2.1.5", rt::ROUTER_VALUE_ERROR, 0, ""},
      {"unmapped", HO + "2.6.1.1.2.1", rt::ROUTER_VALUE_ERROR, 0, ""},
      {"revision from the file", HO + "1.3.0", rt::ROUTER_VALUE_INTEGER, 2, ""},
      {"revision fallback", "1.3.6.1.4.1.94761.10.1.1.0", rt::ROUTER_VALUE_INTEGER, 1, ""},
      {"minor fallback", "1.3.6.1.4.1.94761.10.1.2.0", rt::ROUTER_VALUE_INTEGER, 3, ""},
      {"no fallback for .4", "1.3.6.1.4.1.94761.10.1.4.0", rt::ROUTER_VALUE_ERROR, 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    rt::RouterData reply;
    bool ok = peer::answer_request(request(rt::REQ_GET, c.oid), reply);
    EXPECT_EQ(reply.type, rt::ROUTER_REPLY);
    EXPECT_EQ(reply.value_type, c.type);
    // The return value and the value type must agree: false goes with the error type and true with
    // any other.
    EXPECT_EQ(ok, c.type != rt::ROUTER_VALUE_ERROR);
    if (!ok) {
      // An error reply carries neither the OID asked for nor a value, so both lengths must be
      // zero.
      EXPECT_EQ(reply.oid_length, 0u);
      EXPECT_EQ(reply.value_length, 0u);
      continue;
    }
    EXPECT_EQ(sbxtest::text(reply), c.oid);
    if (c.bytes.empty()) {
      // Counters and gauges share the signed field: the counter 0xFFFFFFF0 is compared as -16, bit
      // for bit.
      EXPECT_EQ(reply.int_value, c.integer);
      EXPECT_EQ(reply.value_length, 4u);
    } else {
      EXPECT_EQ(std::string(reinterpret_cast<char *>(reply.value), reply.value_length), c.bytes);
    }
  }
}

// A cleanup request and an unknown type, here 99, both succeed with integer 0 and the request's
// OID, even though the request claims a 3-byte value.
TEST_F(RequestTest, CleanupAndUnknownTypesAnswerZero) {
  for (int type : {static_cast<int>(rt::REQ_SET_CLEANUP), 99}) {
    SCOPED_TRACE(type);
    auto req = request(type, HO + "2.2.6.0");
    req.value_length = 3;
    rt::RouterData reply;
    EXPECT_TRUE(peer::answer_request(req, reply));
    EXPECT_EQ(reply.value_type, rt::ROUTER_VALUE_INTEGER);
    EXPECT_EQ(reply.int_value, 0);
    EXPECT_EQ(sbxtest::text(reply), HO + "2.2.6.0");
  }
}

TEST_F(RequestTest, BrokenBoundsGetTheErrorReply) {
  auto req = request(rt::REQ_GET, HO + "2.13.1.0");
  // The OID is that of an item the fixture provides and only its length changes, so the refusal
  // must come from the length: 0 is too short and 31 too long.
  for (uint32_t len : {0u, 31u}) {
    req.oid_length = len;
    rt::RouterData reply;
    EXPECT_FALSE(peer::answer_request(req, reply));
    EXPECT_EQ(reply.value_type, rt::ROUTER_VALUE_ERROR);
  }
}

TEST_F(RequestTest, ItemIndexCacheSurvivesAFileWithAnotherOrder) {
  rt::RouterData reply;
  // This first GET lets the peer remember where the item sits in a row file, before a file with
  // another order appears.
  ASSERT_TRUE(peer::answer_request(request(rt::REQ_GET, HO + "2.3.1.1.2.1"), reply));
  EXPECT_EQ(reply.int_value, 11);
  // Row 4 lists its items the other way round; its own position is found.
  sbxtest::write_object("host/cpu.4",
                        {sbxtest::num_item("vltHoCpuUtilMin", rt::ITEM_SIGNED, 14),
                         sbxtest::num_item("vltHoCpuUtilUnitIndex", rt::ITEM_SIGNED, 4)});
  // Using the position from row 1 here would pick the unit index and answer 4 instead of 14, so
  // the name at a remembered position has to be checked.
  ASSERT_TRUE(peer::answer_request(request(rt::REQ_GET, HO + "2.3.1.1.2.4"), reply));
  EXPECT_EQ(reply.int_value, 14);
  // Going back to row 1 shows that the lookup in row 4 has not spoiled later reads of the usual
  // order.
  ASSERT_TRUE(peer::answer_request(request(rt::REQ_GET, HO + "2.3.1.1.2.1"), reply));
  EXPECT_EQ(reply.int_value, 11);
}

// This is a plain TEST because the fixture would build the definitions. In a shared process it
// relies on the fixture's TearDown having freed them.
TEST(RequestWithoutDefinitions, GetFallsBackToTheGroupTable) {
  sbxtest::TempRoot root;  // no get_mib_defs: an empty array
  rt::RouterData reply;
  // The group table alone can answer this OID, with 18. The memory item below has no such fallback
  // and fails.
  EXPECT_TRUE(peer::answer_request(request(rt::REQ_GET, HO + "1.2.0"), reply));
  EXPECT_EQ(reply.int_value, 18);
  EXPECT_FALSE(peer::answer_request(request(rt::REQ_GET, HO + "2.13.1.0"), reply));
}

}  // namespace
