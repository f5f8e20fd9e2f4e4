// The peer's end of the router link, with the test as the extension.
//
// The link is process-wide and its first registration fixes the port base, so every test of
// this program shares one root, one port base and one fake extension.
#include "peer/router.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "peer/mibdefs.h"
#include "tests/support/fake_router_peer.h"
#include "tests/support/fixtures.h"
#include "tests/support/host_registry.h"
#include "tests/support/registry_files.h"
#include "tests/support/snmpd_module.h"

namespace {

using sbxtest::FakeRouterPeer;

// Exchanges frames with the peer's router code over one Link, which is built at the first use and
// holds the temporary root, the port base and the fake extension. Its constructor stores the port
// base and makes the extension before any registration, and writes one memory object for the GET
// to find. The later tests register first and take the three register frames off the extension, so
// that the next receive sees only what the test itself provoked. Registering again while
// registered sends all three frames again, which lets the tests follow one another on the same
// link.
struct Link {
  sbxtest::TempRoot root;
  int base = sbxtest::free_port_base();
  std::unique_ptr<FakeRouterPeer> extension;
  Link() {
    sbxtest::write_port_base(root.suite(), base);
    extension = std::make_unique<FakeRouterPeer>(base, base + rt::ROUTER_PEER_PORT_OFFSET);
    (void)peer::get_mib_defs();
    sbxtest::write_object("host/memory",
                          {sbxtest::num_item("vltHoPhysicalMemorySize", rt::ITEM_SIGNED, 2048)});
  }
};

Link &link() {
  static Link *l = new Link;  // lives as long as the receive thread
  return *l;
}

// Copies four bytes in the host's byte order, whatever the alignment of off. There is no bounds
// check: off + 4 must lie within the frame.
uint32_t word(const rt::RouterFrame &f, std::size_t off) {
  uint32_t v;
  std::memcpy(&v, f.data() + off, 4);
  return v;
}

// Registers and takes the three register frames.
void register_link() {
  (void)link();
  peer::snmp_register_subtrees();
  // All three frames must be read here; one left behind would be taken for the answer to the
  // test's next request.
  for (int subtree : {10, 11, 21}) {
    auto f = link().extension->receive();
    ASSERT_TRUE(f.has_value());
    ASSERT_EQ((*f)[0], rt::ROUTER_REGISTER);
    EXPECT_EQ(word(*f, 96), static_cast<uint32_t>(subtree));
  }
}

TEST(PeerRouter, RegisterFramesCarryNamePortSubtreeAndPid) {
  (void)link();
  peer::snmp_register_subtrees();
  for (int subtree : {10, 11, 21}) {
    SCOPED_TRACE(subtree);
    auto f = link().extension->receive();
    ASSERT_TRUE(f.has_value());
    auto expect =
        rt::router_encode_register("Foundation_Peer", link().base + 10, subtree, getpid());
    EXPECT_EQ(*f, expect);  // every byte, the reserved ones included
  }
}

TEST(PeerRouter, RequestsAreAnsweredOneReplyEach) {
  // An ASSERT inside register_link() returns only from that helper, so the wrapper is needed to
  // end the test as well.
  ASSERT_NO_FATAL_FAILURE(register_link());
  auto &ext = *link().extension;
  auto get = sbxtest::request(rt::REQ_GET, "1.3.6.1.4.1.94761.11.2.13.1.0");
  get.type = rt::ROUTER_REQUEST;
  ext.send(rt::router_encode_data(get));
  auto f = ext.receive();
  ASSERT_TRUE(f.has_value());
  rt::RouterData reply;
  ASSERT_EQ(rt::router_decode_data(f->data(), f->size(), reply), rt::RouterDecode::OK);
  EXPECT_EQ(reply.type, rt::ROUTER_REPLY);
  EXPECT_EQ(reply.value_type, rt::ROUTER_VALUE_INTEGER);
  EXPECT_EQ(reply.int_value, 2048);
  for (int i = 1; i < 12; ++i) EXPECT_EQ((*f)[i], 0) << "byte " << i;

  // An OID of 31 words breaks the frame's bounds: the error reply, nothing else.
  rt::RouterFrame bad = rt::router_encode_data(get);
  uint32_t words = 31;
  // The length is patched after encoding, so the rest of the frame stays valid and the count alone
  // causes the error.
  std::memcpy(bad.data() + 132, &words, 4);
  ext.send(bad);
  f = ext.receive();
  ASSERT_TRUE(f.has_value());
  ASSERT_EQ(rt::router_decode_data(f->data(), f->size(), reply), rt::RouterDecode::OK);
  EXPECT_EQ(reply.value_type, rt::ROUTER_VALUE_ERROR);
  EXPECT_EQ(reply.oid_length, 0u);
  EXPECT_EQ(reply.value_length, 0u);
}

TEST(PeerRouter, IgnoresUnknownShortAndForeignFrames) {
  ASSERT_NO_FATAL_FAILURE(register_link());
  auto &ext = *link().extension;
  auto get = sbxtest::request(rt::REQ_GET, "1.3.6.1.4.1.94761.11.2.13.1.0");
  get.type = rt::ROUTER_REQUEST;
  rt::RouterFrame unknown = rt::router_encode_data(get);
  unknown[0] = 99;
  ext.send(unknown);
  rt::RouterFrame good = rt::router_encode_data(get);
  ext.send_raw(good.data(), good.size() - 1);
  // The stranger sends a well-formed request to the peer's port from a port base of its own, so
  // only its source can be the reason for the silence.
  FakeRouterPeer stranger(sbxtest::free_port_base(), link().base + 10);
  stranger.send(good);
  // One wait covers all three frames, since a reply to the unknown or the short one would arrive
  // here too.
  EXPECT_FALSE(ext.receive(300).has_value());
}

TEST(PeerRouter, RestartFrameRegistersAgainInOrder) {
  ASSERT_NO_FATAL_FAILURE(register_link());
  auto &ext = *link().extension;
  ext.send(rt::router_encode_restart());
  std::vector<std::pair<int, uint32_t>> seen;
  for (int i = 0; i < 6; ++i) {
    auto f = ext.receive();
    ASSERT_TRUE(f.has_value());
    // The subtree is at offset 96 in a register frame and at offset 8 in an unregister frame.
    seen.push_back({(*f)[0], (*f)[0] == rt::ROUTER_REGISTER ? word(*f, 96) : word(*f, 8)});
  }
  // Each pair is frame type and subtree: all three withdrawals come before the first new
  // registration.
  std::vector<std::pair<int, uint32_t>> expect = {{2, 10}, {2, 11}, {2, 21},
                                                  {1, 10}, {1, 11}, {1, 21}};
  EXPECT_EQ(seen, expect);
}

TEST(PeerRouter, UnregisterWithdrawsEachSubtreeOnce) {
  ASSERT_NO_FATAL_FAILURE(register_link());
  auto &ext = *link().extension;
  auto t0 = std::chrono::steady_clock::now();
  peer::snmp_unregister();
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));  // a second apart
  for (int subtree : {10, 11, 21}) {
    // The frames were sent before snmp_unregister() returned, so a short wait is enough.
    auto f = ext.receive(100);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(*f, rt::router_encode_unregister(subtree));
  }
  peer::snmp_unregister();  // no longer registered: nothing more
  EXPECT_FALSE(ext.receive(100).has_value());
}

}  // namespace
