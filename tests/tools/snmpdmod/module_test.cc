// The router module loaded into a real snmpd, with the test playing the peer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "tests/support/fake_router_peer.h"
#include "tests/support/fixtures.h"
#include "tests/support/host_registry.h"
#include "tests/support/snmpd_module.h"

namespace {

using sbxtest::ClientResult;
using sbxtest::FakeRouterPeer;
using sbxtest::snmp_client;

const std::string HOST_GROUP = ".1.3.6.1.4.1.94761.11";

// Takes an OID with or without its leading dot; ".1.3.6" and "1.3.6" both give {1, 3, 6}.
std::vector<uint32_t> oid_words(const std::string &dotted) {
  return sbxtest::words(dotted[0] == '.' ? dotted.substr(1) : dotted);
}

// The length is compared first, so std::equal reads no more of d.oid than the frame says is
// filled.
bool same(const rt::RouterData &d, const std::vector<uint32_t> &w) {
  return d.oid_length == w.size() && std::equal(w.begin(), w.end(), d.oid);
}

// Each test gets its own snmpd, port base and peer. The module forwards requests under the
// registered subtrees to the peer as frames, and the test decides what comes back. A test must
// therefore receive and answer its frames in step with the client, which runs on another thread.
class ModuleTest : public ::testing::Test {
 protected:
  // The order matters. The port base is written before snmpd starts, and the peer exists by then
  // too, so that the restart frame sent at start-up has a receiver. Taking that frame here also
  // keeps it out of the tests' own receive calls.
  void SetUp() override {
    base_ = sbxtest::free_port_base();
    sbxtest::write_port_base(root_.suite(), base_);
    peer_ = std::make_unique<FakeRouterPeer>(base_);
    ASSERT_TRUE(snmpd_.start()) << snmpd_.log();
    auto restart = peer_->receive();
    ASSERT_TRUE(restart.has_value());
    ASSERT_EQ((*restart)[0], rt::ROUTER_RESTART);
  }

  // Registers subtrees and waits until snmpd routes the first of them to us. Every frame of a
  // probe is answered before the probe ends: one left behind on a loaded machine would be taken
  // by the test for its own request.
  void register_and_wait(std::initializer_list<int> subtrees) {
    peer_->register_subtrees(subtrees);
    // For {10, 11} the probe is .1.3.6.1.4.1.94761.10.99.0. Only the first subtree is probed; the
    // others were sent in the same call.
    std::string probe = ".1.3.6.1.4.1.94761." + std::to_string(*subtrees.begin()) + ".99.0";
    bool routed = sbxtest::eventually(
        [&] {
          auto f = std::async(std::launch::async, [&] { return get({probe}); });
          bool asked = false;
          // The client is polled without blocking while the peer waits up to 50 ms for a frame.
          // asked stays false if snmpd answered the probe by itself, which means the subtree is
          // not routed yet, and the probe is then repeated.
          while (f.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            if (peer_->receive_request(50)) {
              peer_->reply_error();
              asked = true;
            }
          }
          f.get();
          return asked;
        },
        5000);
    ASSERT_TRUE(routed);
  }

  // -On prints numeric OIDs, which the tests search for. With -r 0 the client never sends a
  // request twice, so a repeat cannot put extra frames in front of the peer. The 8 seconds of -t
  // must stay above the 6 that the time-out test allows.
  std::vector<std::string> common(const char *community) {
    return {"-v2c", "-c", community, "-On", "-t", "8", "-r", "0", snmpd_.address()};
  }
  // Blocks until the client ends, with nobody answering frames meanwhile. It suits requests that
  // snmpd answers without the peer, or callers that run it on another thread.
  ClientResult get(std::vector<std::string> oids, const char *tool = "snmpget") {
    auto a = common(sbxtest::RO_COMMUNITY);
    a.insert(a.end(), oids.begin(), oids.end());
    return snmp_client(tool, a);
  }
  std::future<ClientResult> async_tool(const char *tool, std::vector<std::string> args,
                                       const char *community = sbxtest::RO_COMMUNITY) {
    // The arguments are captured by value because this function returns before the client is done.
    // tool is captured as a pointer and has to outlive the thread, as a string literal does. A
    // future from std::async waits in its destructor, so a test that stops at a failed ASSERT
    // still waits for its client to end.
    auto a = common(community);
    a.insert(a.end(), args.begin(), args.end());
    return std::async(std::launch::async, [tool, a] { return snmp_client(tool, a); });
  }

  // Members are destroyed in reverse order: snmpd_ goes first, then the peer, and the directory
  // they used last. snmpd_ is also built from root_, so it must be declared after it.
  sbxtest::TempRoot root_;
  int base_ = 0;
  std::unique_ptr<FakeRouterPeer> peer_;
  sbxtest::ModuleSnmpd snmpd_{root_.root()};
};

// A reply to send and the text the client must print for it. Numeric types use int_value, the
// others use bytes, and the unused one stays 0 or empty.
struct ValueCase {
  const char *name;
  int32_t type;
  int32_t int_value;
  std::vector<uint8_t> bytes;
  const char *expect;
};

TEST_F(ModuleTest, GetMapsEveryReplyType) {
  ASSERT_NO_FATAL_FAILURE(register_and_wait({11}));
  // An OID value travels as the raw memory of its 32-bit words, so these 9 words become 36 bytes.
  const uint32_t oid_value[] = {1, 3, 6, 1, 4, 1, 94761, 11, 2};
  std::vector<uint8_t> oid_bytes(sizeof oid_value);
  std::memcpy(oid_bytes.data(), oid_value, sizeof oid_value);
  // The counter case sends -1 and expects the same 32 bits read as unsigned, 4294967295. An
  // address has to be exactly 4 bytes; with 3 the client gets the same answer as for an error
  // reply.
  const ValueCase cases[] = {
      {"integer", rt::ROUTER_VALUE_INTEGER, -42, {}, "INTEGER: -42"},
      {"string", rt::ROUTER_VALUE_OCTETS, 0, {'a', 'b', 'c'}, "STRING: \"abc\""},
      {"oid", rt::ROUTER_VALUE_OID, 0, oid_bytes, "OID: .1.3.6.1.4.1.94761.11.2"},
      {"counter", rt::ROUTER_VALUE_COUNTER, -1, {}, "Counter32: 4294967295"},
      {"ipaddress", rt::ROUTER_VALUE_IPADDRESS, 0, {10, 1, 2, 3}, "IpAddress: 10.1.2.3"},
      {"gauge", rt::ROUTER_VALUE_GAUGE, 7, {}, "Gauge32: 7"},
      {"error", rt::ROUTER_VALUE_ERROR, 0, {}, "No Such Instance"},
      {"ipaddress of 3 bytes", rt::ROUTER_VALUE_IPADDRESS, 0, {10, 1, 2}, "No Such Instance"},
  };
  const std::string target = HOST_GROUP + ".2.13.1.0";
  const auto words = oid_words(target);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto client = async_tool("snmpget", {target});
    auto req = peer_->receive_request();
    ASSERT_TRUE(req.has_value());
    EXPECT_EQ(req->request_type, rt::REQ_GET);
    EXPECT_TRUE(same(*req, words));
    // An error reply names no object, so its OID length is 0.
    uint32_t len = c.type == rt::ROUTER_VALUE_ERROR ? 0 : static_cast<uint32_t>(words.size());
    peer_->reply(words.data(), len, c.type, c.int_value, c.bytes.data(),
                 static_cast<uint32_t>(c.bytes.size()));
    EXPECT_NE(client.get().out.find(c.expect), std::string::npos) << client.get().out;
  }
}

// The varbinds of one GET are answered in order whether each reply comes at once (answered
// within the handler call) or late (answered from snmpd's loop), and a register frame that
// arrives while a reply is awaited is kept for snmpd's loop, not lost.
TEST_F(ModuleTest, GetOfSeveralVarbindsIsAnsweredAtOnceOrLate) {
  ASSERT_NO_FATAL_FAILURE(register_and_wait({11}));
  const std::vector<std::string> targets = {HOST_GROUP + ".2.13.1.0", HOST_GROUP + ".2.13.2.0",
                                            HOST_GROUP + ".2.13.3.0"};
  struct {
    int late_ms;
    bool register_between;  // a register frame right before the second reply
  } cases[] = {{0, false}, {0, true}, {20, false}};
  for (const auto &c : cases) {
    // The trace number tells the cases apart: 0 is an immediate reply, 1000 one with a register
    // frame in between, 20 a late one.
    SCOPED_TRACE(c.late_ms + (c.register_between ? 1000 : 0));
    auto client = async_tool("snmpget", targets);
    for (std::size_t i = 0; i < targets.size(); ++i) {
      // The varbinds reach the peer one frame at a time and in the order of the request, so frame
      // i must name targets[i].
      auto req = peer_->receive_request();
      ASSERT_TRUE(req.has_value());
      const auto words = oid_words(targets[i]);
      EXPECT_TRUE(same(*req, words)) << i;
      if (c.register_between && i == 1) peer_->register_subtrees({21});
      std::this_thread::sleep_for(std::chrono::milliseconds(c.late_ms));
      // Each varbind gets its own value, 100, 101 and 102, so an answer attached to the wrong
      // varbind shows in the output.
      peer_->reply(words.data(), static_cast<uint32_t>(words.size()), rt::ROUTER_VALUE_INTEGER,
                   static_cast<int32_t>(100 + i));
    }
    std::string out = client.get().out;
    for (std::size_t i = 0; i < targets.size(); ++i)
      EXPECT_NE(out.find(targets[i] + " = INTEGER: " + std::to_string(100 + i)), std::string::npos)
          << out;
  }
  // The register frame took effect: group 21 is routed to us.
  auto client = async_tool("snmpget", {".1.3.6.1.4.1.94761.21.1.1.0"});
  auto req = peer_->receive_request();
  ASSERT_TRUE(req.has_value());
  peer_->reply_error();
  client.get();
}

// A reply counts only if it names the object asked for. Here the peer answers .2.13.1.0 with
// .2.13.2.0, and its value must not reach the client.
TEST_F(ModuleTest, GetOfAReplyForAnotherOidIsNoSuchInstance) {
  ASSERT_NO_FATAL_FAILURE(register_and_wait({11}));
  auto client = async_tool("snmpget", {HOST_GROUP + ".2.13.1.0"});
  ASSERT_TRUE(peer_->receive_request().has_value());
  auto other = oid_words(HOST_GROUP + ".2.13.2.0");
  peer_->reply(other.data(), static_cast<uint32_t>(other.size()), rt::ROUTER_VALUE_INTEGER, 1);
  EXPECT_NE(client.get().out.find("No Such Instance"), std::string::npos);
}

// A tiny table served by the test: three objects under group 11.
struct Served {
  // Must stay in ascending order: serve takes the first entry greater than the OID asked.
  std::vector<std::vector<uint32_t>> objects = {oid_words(HOST_GROUP + ".1.1.0"),
                                                oid_words(HOST_GROUP + ".2.3.1.1.2.0"),
                                                oid_words(HOST_GROUP + ".2.3.1.1.2.1")};
  // Answers GETNEXT frames until the client is done.
  int serve(FakeRouterPeer &peer, std::future<ClientResult> &client) {
    int frames = 0;
    while (client.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      auto req = peer.receive_request(200);
      if (!req) continue;
      ++frames;
      EXPECT_EQ(req->request_type, rt::REQ_GETNEXT);
      std::vector<uint32_t> asked(req->oid, req->oid + req->oid_length);
      const std::vector<uint32_t> *next = nullptr;
      // Comparing vectors word by word is the OID order, in which a prefix comes before its
      // extensions. Asked for the group itself, the loop therefore finds .1.1.0 below it.
      for (const auto &o : objects)
        if (o > asked) {
          next = &o;
          break;
        }
      // Past the last object an error reply tells the module that this subtree has nothing more.
      if (next == nullptr) {
        peer.reply_error();
      } else {
        // The value is the last word plus 100, so the row ending in .1 answers 101 and can be told
        // from the one ending in .0.
        peer.reply(next->data(), static_cast<uint32_t>(next->size()), rt::ROUTER_VALUE_INTEGER,
                   static_cast<int32_t>(next->back()) + 100);
      }
    }
    return frames;
  }
};

TEST_F(ModuleTest, WalksAndBulkWalksEndInTheNextRegistration) {
  ASSERT_NO_FATAL_FAILURE(register_and_wait({11}));
  for (const char *tool : {"snmpwalk", "snmpbulkwalk"}) {
    SCOPED_TRACE(tool);
    Served served;
    auto client = async_tool(tool, {HOST_GROUP});
    int frames = served.serve(*peer_, client);
    ClientResult r = client.get();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(HOST_GROUP + ".1.1.0 = INTEGER: 100"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(HOST_GROUP + ".2.3.1.1.2.0 = INTEGER: 100"), std::string::npos);
    EXPECT_NE(r.out.find(HOST_GROUP + ".2.3.1.1.2.1 = INTEGER: 101"), std::string::npos);
    // Matches both "Error" and "error".
    EXPECT_EQ(r.out.find("rror"), std::string::npos) << r.out;
    EXPECT_GE(frames, 4) << r.out;  // three answers and the one that runs off the end
  }
}

TEST_F(ModuleTest, GetNextOutsideTheSubtreeGoesOnToTheNextRegistration) {
  ASSERT_NO_FATAL_FAILURE(register_and_wait({11}));
  // Two answers that do not fit a GETNEXT from .11.1: one beyond the end of group 11, the other,
  // .11.0, before the start. Passing on the second could send a walk round in a circle.
  auto foreign = oid_words(".1.3.6.1.4.1.94761.21.1.1.0");
  auto before = oid_words(HOST_GROUP + ".0");
  for (const auto &answer : {foreign, before}) {
    auto client = async_tool("snmpgetnext", {HOST_GROUP + ".1"});
    ASSERT_TRUE(peer_->receive_request().has_value());
    peer_->reply(answer.data(), static_cast<uint32_t>(answer.size()), rt::ROUTER_VALUE_INTEGER, 5);
    ClientResult r = client.get();
    // Neither answer may appear. What the client prints comes from outside this enterprise
    // subtree, and the request still succeeds.
    EXPECT_EQ(r.out.find(".1.3.6.1.4.1.94761."), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0) << r.out;
  }
}

// snmpd hands the next registration a GETNEXT with the varbind's own OID, which then lies
// before that subtree: the peer is asked for the subtree's first object instead.
TEST_F(ModuleTest, GetNextBeforeASubtreeAsksForItsFirstObject) {
  ASSERT_NO_FATAL_FAILURE(register_and_wait({10, 11}));
  const auto root10 = oid_words(".1.3.6.1.4.1.94761.10"), root11 = oid_words(HOST_GROUP);
  const auto first11 = oid_words(HOST_GROUP + ".1.1.0");
  // The first two starts lie before group 10, so both groups are asked by their roots. The third
  // lies inside group 10: that frame keeps the client's OID, and only group 11 is asked by its
  // root.
  struct {
    std::string from;
    std::vector<std::vector<uint32_t>> asked;  // the frames' OIDs, one per subtree in turn
  } cases[] = {
      {".1.3.6.1.4.1.94760.7", {root10, root11}},
      {".1.3.6.1.4.1.94761", {root10, root11}},
      {".1.3.6.1.4.1.94761.10.1.3.0", {oid_words(".1.3.6.1.4.1.94761.10.1.3.0"), root11}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.from);
    auto client = async_tool("snmpgetnext", {c.from});
    for (std::size_t i = 0; i < c.asked.size(); ++i) {
      auto req = peer_->receive_request();
      ASSERT_TRUE(req.has_value());
      EXPECT_EQ(req->request_type, rt::REQ_GETNEXT);
      EXPECT_TRUE(same(*req, c.asked[i])) << sbxtest::text(*req);
      // The error makes snmpd move on to the next registration, which produces the next frame of
      // the list.
      if (i + 1 < c.asked.size())
        peer_->reply_error();  // nothing more in this group
      else
        peer_->reply(first11.data(), static_cast<uint32_t>(first11.size()),
                     rt::ROUTER_VALUE_INTEGER, 1);
    }
    ClientResult r = client.get();
    EXPECT_EQ(r.out, HOST_GROUP + ".1.1.0 = INTEGER: 1\n");
  }
}

// A start longer than a frame's 30 words goes out as its first 30: the row they name.
TEST_F(ModuleTest, OverLongGetNextGoesOutAsItsFirstWords) {
  ASSERT_NO_FATAL_FAILURE(register_and_wait({11}));
  // The start has 8 words for the group, 6 for the row and 100 sevens, 114 in all. That is still
  // within the 128 words an SNMP OID may have, so the client accepts it. The frame carries the
  // first 14 words and 16 of the sevens.
  std::string start = HOST_GROUP + ".2.3.1.1.2.0";
  for (int i = 0; i < 100; ++i) start += ".7";
  const auto words = oid_words(start);
  const auto next = oid_words(HOST_GROUP + ".2.3.1.1.2.1");
  auto client = async_tool("snmpgetnext", {start});
  auto req = peer_->receive_request();
  ASSERT_TRUE(req.has_value());
  ASSERT_EQ(req->oid_length, rt::ROUTER_OID_MAX);
  EXPECT_TRUE(std::equal(req->oid, req->oid + rt::ROUTER_OID_MAX, words.begin()));
  // The answer is shorter than the start but still comes after it: they first differ at word 14,
  // where 1 follows 0.
  peer_->reply(next.data(), static_cast<uint32_t>(next.size()), rt::ROUTER_VALUE_INTEGER, 3);
  EXPECT_EQ(client.get().out, HOST_GROUP + ".2.3.1.1.2.1 = INTEGER: 3\n");
}

TEST_F(ModuleTest, SetCarriesTheValueAndMapsRefusal) {
  ASSERT_NO_FATAL_FAILURE(register_and_wait({11}));
  const std::string target = HOST_GROUP + ".2.2.6.0";
  const auto words = oid_words(target);
  // int_value and bytes are what the SET frame must carry for the value typed. The strings with a
  // zero byte are built with an explicit length, as they would otherwise end at that byte.
  struct {
    const char *type;
    const char *value;
    int32_t int_value;
    std::string bytes;
    bool accept;
    const char *expect;
  } cases[] = {
      {"i", "-7", -7, "", true, "INTEGER: -7"},
      {"s", "web server", 0, "web server", true, "STRING: \"web server\""},
      {"a", "10.0.0.9", 0, std::string("\x0a\x00\x00\x09", 4), true, "IpAddress: 10.0.0.9"},
      {"s", "refused", 0, "refused", false, "notWritable"},
      {"x", "41410041", 0, std::string("AA\0A", 4), false, "wrongValue"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    // The type follows from the case: no bytes means an integer, "a" an address, and both "s" and
    // "x" are octet strings.
    const int32_t type = c.bytes.empty()              ? rt::ROUTER_VALUE_INTEGER
                         : std::string(c.type) == "a" ? rt::ROUTER_VALUE_IPADDRESS
                                                      : rt::ROUTER_VALUE_OCTETS;
    auto client = async_tool("snmpset", {target, c.type, c.value}, sbxtest::RW_COMMUNITY);
    // The object's type is read first; a value of its kind goes on as the SET.
    auto probe = peer_->receive_request();
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(probe->request_type, rt::REQ_GET);
    EXPECT_TRUE(same(*probe, words));
    // Only the type of this answer matters to the SET. The payload is 4 bytes long so that it is
    // also a well-formed address in the "a" case.
    peer_->reply(words.data(), static_cast<uint32_t>(words.size()), type, 1,
                 reinterpret_cast<const uint8_t *>("\x01\x02\x03\x04"), 4);
    auto req = peer_->receive_request();
    ASSERT_TRUE(req.has_value());
    EXPECT_EQ(req->request_type, rt::REQ_SET);
    EXPECT_TRUE(same(*req, words));
    if (c.bytes.empty()) {
      EXPECT_EQ(req->int_value, c.int_value);
      EXPECT_EQ(req->value_length, 4u);
    } else {
      EXPECT_EQ(std::string(reinterpret_cast<char *>(req->value), req->value_length), c.bytes);
    }
    if (c.accept) {
      // An accepted SET is confirmed by sending its own value back, and that is what the client
      // prints.
      peer_->reply(words.data(), static_cast<uint32_t>(words.size()), type, req->int_value,
                   req->value, req->value_length);
    } else {
      // An error reply may name the SNMP error in its integer field.
      int32_t error = std::string(c.expect) == "wrongValue" ? rt::ROUTER_ERROR_WRONG_VALUE : 0;
      peer_->reply(nullptr, 0, rt::ROUTER_VALUE_ERROR, error);
    }
    ClientResult r = client.get();
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
  }
}

// The kinds must match exactly: the string "60" is refused for an integer object although its text
// is a number. Only one frame is answered for each case, since the client must get wrongType
// straight after the probe.
TEST_F(ModuleTest, SetOfAnotherKindThanTheObjectIsRefusedWithoutASetFrame) {
  // The probe (a GET of the object) answers with object_type; the value is of another kind.
  struct {
    const char *type;
    const char *value;
    int32_t object_type;
  } cases[] = {
      {"s", "60", rt::ROUTER_VALUE_INTEGER},
      {"i", "5", rt::ROUTER_VALUE_OCTETS},
      {"o", ".1.3.6", rt::ROUTER_VALUE_COUNTER},
      {"a", "10.0.0.9", rt::ROUTER_VALUE_OID},
  };
  ASSERT_NO_FATAL_FAILURE(register_and_wait({11}));
  const std::string target = HOST_GROUP + ".2.2.6.0";
  const auto words = oid_words(target);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    auto client = async_tool("snmpset", {target, c.type, c.value}, sbxtest::RW_COMMUNITY);
    auto probe = peer_->receive_request();
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(probe->request_type, rt::REQ_GET);
    peer_->reply(words.data(), static_cast<uint32_t>(words.size()), c.object_type, 1,
                 reinterpret_cast<const uint8_t *>("\x01\x02\x03\x04"), 4);
    ClientResult r = client.get();
    EXPECT_NE(r.out.find("wrongType"), std::string::npos) << r.out;
  }
  // The next frame on the wire is the next request's, not a SET of any of those.
  auto client = async_tool("snmpget", {target});
  auto next = peer_->receive_request();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->request_type, rt::REQ_GET);
  peer_->reply_error();
  client.get();
}

TEST_F(ModuleTest, TimeOutAnswersWithAnErrorWhileSnmpdKeepsServing) {
  ASSERT_NO_FATAL_FAILURE(register_and_wait({11}));
  const std::string target = HOST_GROUP + ".2.13.1.0";
  const auto words = oid_words(target);
  auto slow = async_tool("snmpget", {target});
  ASSERT_TRUE(peer_->receive_request().has_value());
  // While the frame waits, snmpd's own objects are served at once.
  ClientResult sys = get({".1.3.6.1.2.1.1.1.0"});
  EXPECT_NE(sys.out.find("STRING"), std::string::npos) << sys.out;
  // The client itself would give up only after 8 seconds. An end within 6 means that the error
  // came from snmpd and not from the client's own time-out.
  ASSERT_EQ(slow.wait_for(std::chrono::seconds(6)), std::future_status::ready);
  EXPECT_NE(slow.get().out.find("genError"), std::string::npos);
  // The late reply of the timed-out frame must not answer the next request.
  auto next = async_tool("snmpget", {target});
  auto req = peer_->receive_request();
  ASSERT_TRUE(req.has_value());
  // Both replies name the same object, so the OID cannot tell them apart. The first, with value 1,
  // belongs to the frame that timed out and has to be dropped; the second, with value 2, answers
  // the current request.
  peer_->reply(words.data(), static_cast<uint32_t>(words.size()), rt::ROUTER_VALUE_INTEGER, 1);
  peer_->reply(words.data(), static_cast<uint32_t>(words.size()), rt::ROUTER_VALUE_INTEGER, 2);
  EXPECT_NE(next.get().out.find("INTEGER: 2"), std::string::npos);
}

TEST_F(ModuleTest, DropsFramesOfTheWrongSizeOrSender) {
  // A register frame one byte short, and a whole one from another port: neither registers.
  auto frame = rt::router_encode_register("Foundation_Peer", base_ + 10, 21, getpid());
  peer_->send_raw(frame.data(), frame.size() - 1);
  FakeRouterPeer stranger(sbxtest::free_port_base());
  // The same bytes as above, complete this time, go to our module's port but come from a socket of
  // another port base.
  stranger.send_raw(frame.data(), frame.size(), base_);
  ASSERT_NO_FATAL_FAILURE(register_and_wait({11}));  // the real peer still registers
  ClientResult r = get({".1.3.6.1.4.1.94761.21.1.1.0"});
  // "No Such Object" means that no module is registered for the OID. A registered group whose peer
  // has no value gives "No Such Instance" instead, so the two texts show whether group 21 was
  // routed.
  EXPECT_NE(r.out.find("No Such Object"), std::string::npos) << r.out;
  EXPECT_FALSE(peer_->receive_request(100).has_value());
}

TEST_F(ModuleTest, UnregisterWithdrawsTheSubtree) {
  ASSERT_NO_FATAL_FAILURE(register_and_wait({11}));
  peer_->send(rt::router_encode_unregister(11));
  EXPECT_TRUE(sbxtest::eventually(
      [&] { return get({HOST_GROUP + ".1.1.0"}).out.find("No Such Object") != std::string::npos; },
      5000));
  // Once the subtree is withdrawn, requests for it no longer produce frames.
  EXPECT_FALSE(peer_->receive_request(100).has_value());
  ASSERT_NO_FATAL_FAILURE(register_and_wait({11}));  // and it comes back
}

TEST_F(ModuleTest, ClosedPeerPortAnswersAtOnce) {
  ASSERT_NO_FATAL_FAILURE(register_and_wait({11}));
  // Destroying the peer closes its port while the subtree stays registered, so the module still
  // tries to forward the request.
  peer_.reset();
  auto start = std::chrono::steady_clock::now();
  ClientResult r = get({HOST_GROUP + ".1.1.0"});
  auto took = std::chrono::steady_clock::now() - start;
  // This text also separates the case from a time-out, which the client would see as genError.
  EXPECT_NE(r.out.find("No Such Instance"), std::string::npos) << r.out;
  EXPECT_LT(took, std::chrono::seconds(2));
}

TEST_F(ModuleTest, RestartedSnmpdSendsTheRestartFrame) {
  // A new snmpd process knows none of the earlier registrations. The restart frame is the peer's
  // cue to register again, and it has to come after a kill just as after an orderly stop. The peer
  // stays the same object throughout.
  for (bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "killed" : "stopped");
    if (hard)
      snmpd_.kill_hard();
    else
      snmpd_.stop();
    ASSERT_TRUE(snmpd_.start()) << snmpd_.log();
    auto f = peer_->receive();
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ((*f)[0], rt::ROUTER_RESTART);
    ASSERT_NO_FATAL_FAILURE(register_and_wait({11}));
  }
}

}  // namespace
