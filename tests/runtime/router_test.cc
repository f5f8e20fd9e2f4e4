/*
 * Pins the byte layout of the router's 404-byte frames and the rules for reading the port base
 * from configuration text. The encoder tests read fields at raw offsets instead of through the
 * decoder, so a layout change made on both sides at once still fails. The decoder tests patch
 * valid frames and expect a specific refusal. At the end, altered frames and random text go
 * through the same functions, and only their bounds are checked.
 */
#include "runtime/router.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/fixtures.h"

namespace {

// memcpy reads the four bytes without alignment or aliasing trouble, in the byte order of the
// host.
uint32_t word_at(const rt::RouterFrame &f, std::size_t off) {
  uint32_t v;
  std::memcpy(&v, f.data() + off, 4);
  return v;
}

// Every byte outside [from, to) is zero.
void expect_zero_except(const rt::RouterFrame &f, std::initializer_list<std::pair<int, int>> used) {
  // The ranges are half-open, and a byte counts as used if one of them covers it. This catches
  // stray or uninitialised bytes in the gaps, which checks of single fields would miss.
  for (std::size_t i = 0; i < f.size(); ++i) {
    bool inside = false;
    for (auto [from, to] : used) inside |= static_cast<int>(i) >= from && static_cast<int>(i) < to;
    if (!inside) {
      EXPECT_EQ(f[i], 0) << "byte " << i;
    }
  }
}

TEST(RouterFrame, RegisterImage) {
  // The name field runs from byte 8 to 91, 84 bytes in all, followed by three words at 92, 96 and
  // 100. The 15 characters of this name use bytes 8 to 22, and the rest of the field must be zero.
  auto f = rt::router_encode_register("Foundation_Peer", 25385, 11, 4242);
  EXPECT_EQ(f[0], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(f.data() + 8)), "Foundation_Peer");
  EXPECT_EQ(word_at(f, 92), 25385u);
  EXPECT_EQ(word_at(f, 96), 11u);
  EXPECT_EQ(word_at(f, 100), 4242u);
  expect_zero_except(f, {{0, 1}, {8, 8 + 15}, {92, 104}});
  // A name that does not fit keeps its NUL.
  std::string long_name(200, 'x');
  auto g = rt::router_encode_register(long_name.c_str(), 1, 2, 3);
  // Index 83 is the last byte of the name field and is kept for the NUL, so 83 of the 200
  // characters survive.
  EXPECT_EQ(g[8 + 83], 0);
  EXPECT_EQ(g[8 + 82], 'x');
}

TEST(RouterFrame, UnregisterAndRestartImages) {
  auto u = rt::router_encode_unregister(21);
  EXPECT_EQ(u[0], 2);
  EXPECT_EQ(word_at(u, 8), 21u);
  // The value 21 fits in one byte, so only byte 8 of its word is nonzero. This expects the low
  // byte first.
  expect_zero_except(u, {{0, 1}, {8, 9}});
  auto r = rt::router_encode_restart();
  EXPECT_EQ(r[0], 138);
  expect_zero_except(r, {{0, 1}});
}

// The offsets follow from the field sizes: 30 OID words from byte 12 end at 132, where the word
// count stands, then the integer at 136, 256 value bytes from 140 to 395, the value length at 396
// and the value type at 400. That makes 404 bytes.
TEST(RouterFrame, RequestAndReplyImages) {
  rt::RouterData d;
  d.type = rt::ROUTER_REQUEST;
  d.request_type = rt::REQ_SET;
  const uint32_t oid[] = {1, 3, 6, 1, 4, 1, 94761, 11, 2, 2, 6, 0};
  std::memcpy(d.oid, oid, sizeof oid);
  d.oid_length = 12;
  d.int_value = -2;
  std::memcpy(d.value, "role", 4);
  d.value_length = 4;
  auto f = rt::router_encode_data(d);
  EXPECT_EQ(f[0], 135);
  EXPECT_EQ(word_at(f, 8), 13u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(word_at(f, 12 + 4 * i), oid[i]);
  EXPECT_EQ(word_at(f, 132), 12u);
  // -2 travels as its two's complement bit pattern.
  EXPECT_EQ(word_at(f, 136), 0xFFFFFFFEu);
  EXPECT_EQ(std::memcmp(f.data() + 140, "role", 4), 0);
  EXPECT_EQ(word_at(f, 396), 4u);
  expect_zero_except(f, {{0, 1}, {8, 9}, {12, 12 + 48}, {132, 144}, {396, 397}});

  rt::RouterData reply;
  reply.type = rt::ROUTER_REPLY;
  std::memcpy(reply.oid, oid, sizeof oid);
  reply.oid_length = 12;
  reply.int_value = 7;
  reply.value_length = 4;
  reply.value_type = rt::ROUTER_VALUE_GAUGE;
  auto g = rt::router_encode_data(reply);
  EXPECT_EQ(g[0], 8);
  EXPECT_EQ(word_at(g, 136), 7u);
  EXPECT_EQ(word_at(g, 396), 4u);
  EXPECT_EQ(word_at(g, 400), 8u);
  // Bytes 8 to 11 must be zero here, since the reply sets no request type. The value bytes stay
  // zero as well, although the length says 4.
  expect_zero_except(g, {{0, 1}, {12, 12 + 48}, {132, 137}, {396, 397}, {400, 401}});

  rt::RouterData back;
  ASSERT_EQ(rt::router_decode_data(g.data(), g.size(), back), rt::RouterDecode::OK);
  EXPECT_EQ(back.oid_length, 12u);
  EXPECT_EQ(back.oid[6], 94761u);
  EXPECT_EQ(back.value_type, rt::ROUTER_VALUE_GAUGE);
}

TEST(RouterFrame, DecodeRefusesWhatDoesNotFit) {
  rt::RouterData d;
  d.oid_length = 3;
  // A valid request with three OID words. Each case copies it and overwrites the type byte, the
  // word count at 132 and the value length at 396, so a refusal can be traced to these fields.
  auto good = rt::router_encode_data(d);
  struct {
    const char *name;
    std::size_t oid_words;
    uint32_t value_length;
    uint8_t type;
    rt::RouterDecode expect;
  } cases[] = {
      {"request without OID", 0, 0, rt::ROUTER_REQUEST, rt::RouterDecode::BAD_OID_LENGTH},
      {"31 words", 31, 0, rt::ROUTER_REQUEST, rt::RouterDecode::BAD_OID_LENGTH},
      {"huge word count", 0x80000000u, 0, rt::ROUTER_REQUEST, rt::RouterDecode::BAD_OID_LENGTH},
      {"257 value bytes", 3, 257, rt::ROUTER_REQUEST, rt::RouterDecode::BAD_VALUE_LENGTH},
      {"error reply", 0, 0, rt::ROUTER_REPLY, rt::RouterDecode::OK},
      {"30 words, 256 bytes", 30, 256, rt::ROUTER_REQUEST, rt::RouterDecode::OK},
      {"register frame", 3, 0, rt::ROUTER_REGISTER, rt::RouterDecode::WRONG_TYPE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto f = good;
    f[0] = c.type;
    // The count has to be checked before it is turned into bytes: 0x80000000 times 4 is 0 in 32
    // bits and would look harmless. Zero words are refused in a request but accepted in a reply,
    // which may report an error without an OID.
    uint32_t words = static_cast<uint32_t>(c.oid_words);
    std::memcpy(f.data() + 132, &words, 4);
    std::memcpy(f.data() + 396, &c.value_length, 4);
    rt::RouterData out;
    EXPECT_EQ(rt::router_decode_data(f.data(), f.size(), out), c.expect);
  }
  rt::RouterData out;
  // One byte short of or beyond 404 is refused before the contents matter. router_frame_type
  // reports a wrong size as 0.
  EXPECT_EQ(rt::router_decode_data(good.data(), 403, out), rt::RouterDecode::WRONG_SIZE);
  EXPECT_EQ(rt::router_frame_type(good.data(), 405), 0);
  EXPECT_EQ(rt::router_frame_type(good.data(), 404), rt::ROUTER_REQUEST);
}

TEST(RouterFrame, RegisterRoundTripTerminatesTheName) {
  auto f = rt::router_encode_register("Foundation_Peer", 25385, 21, 99);
  // Fills the 84 name bytes and stops right before the subtree at 92. The decoder must then give
  // up the last character for a NUL, leaving 83, with subtree and pid intact.
  std::memset(f.data() + 8, 'y', 84);  // no NUL anywhere in the field
  rt::RouterRegistration r;
  ASSERT_EQ(rt::router_decode_register(f.data(), f.size(), r), rt::RouterDecode::OK);
  EXPECT_EQ(std::strlen(r.name), 83u);
  EXPECT_EQ(r.subtree, 21);
  EXPECT_EQ(r.pid, 99);
}

// The first line that starts with the key, after optional blanks, decides, so the commented line
// is skipped and 2000 wins over 3000. The source tells a missing key from a refused number, though
// both give 25375; -1 is treated like a missing key. 65525 is the highest port base accepted, and
// a number too long for 32 bits must not wrap into the range.
TEST(RouterPortBase, ParsesTheKey) {
  struct {
    const char *text;
    int port;
    rt::RouterPortBase::Source source;
  } cases[] = {
      {nullptr, 25375, rt::RouterPortBase::DEFAULT},
      {"", 25375, rt::RouterPortBase::DEFAULT},
      {"trapemail mail root\n", 25375, rt::RouterPortBase::DEFAULT},
      {"sbxXSocketBase   30000\n", 30000, rt::RouterPortBase::FILE_VALUE},
      {"  \tsbxXSocketBase 30000", 30000, rt::RouterPortBase::FILE_VALUE},
      {"sbxXSocketBase=30000\n", 25375, rt::RouterPortBase::OUT_OF_RANGE},  // reads as 0
      {"sbxXSocketBase -1\n", 25375, rt::RouterPortBase::DEFAULT},
      {"sbxXSocketBase 65526\n", 25375, rt::RouterPortBase::OUT_OF_RANGE},
      {"sbxXSocketBase 65525\n", 65525, rt::RouterPortBase::FILE_VALUE},
      {"sbxXSocketBase 99999999999999\n", 25375, rt::RouterPortBase::OUT_OF_RANGE},
      {"# sbxXSocketBase 1\nsbxXSocketBase 2000\nsbxXSocketBase 3000\n", 2000,
       rt::RouterPortBase::FILE_VALUE},
  };
  for (const auto &c : cases) {
    // The null text gets a label of its own, since a null pointer cannot be used as a message
    // string.
    SCOPED_TRACE(c.text ? c.text : "(no file)");
    rt::RouterPortBase b = rt::router_parse_port_base(c.text);
    EXPECT_EQ(b.port, c.port);
    EXPECT_EQ(b.source, c.source);
  }
}

TEST(RouterPortBase, ReadsTheFileUnderTheSuiteRoot) {
  sbxtest::TempRoot root;
  // Without a file the default applies. The second call sees the new content, so the result of the
  // first must not be cached.
  EXPECT_EQ(rt::router_read_port_base().port, 25375);
  root.write("suite/opt/veltra/sbx.conf", "sbxXSocketBase 30000\n");
  EXPECT_EQ(rt::router_read_port_base().port, 30000);
}

}  // namespace

namespace {

// The decoders' promises on any input: bounded lengths, terminated names, no reads outside.
void check_any_frame(const uint8_t *bytes, std::size_t length) {
  // The output fields are checked only after OK, because a refused frame promises nothing about
  // them. The remaining calls have no result to compare; they are there to run on the same bytes.
  rt::RouterData d;
  if (rt::router_decode_data(bytes, length, d) == rt::RouterDecode::OK) {
    EXPECT_LE(d.oid_length, rt::ROUTER_OID_MAX);
    EXPECT_LE(d.value_length, rt::ROUTER_VALUE_MAX);
  }
  rt::RouterRegistration r;
  if (rt::router_decode_register(bytes, length, r) == rt::RouterDecode::OK) {
    EXPECT_LT(std::strlen(r.name), rt::ROUTER_NAME_SIZE);
  }
  int32_t subtree;
  (void)rt::router_decode_unregister(bytes, length, subtree);
  (void)rt::router_frame_type(bytes, length);
}

TEST(RouterFrameFuzz, MutatedSeedsNeverBreakTheBounds) {
  rt::RouterData d;
  // The data seed carries the largest value length, 256, so a change to that field easily pushes
  // it over the limit.
  d.oid_length = 12;
  d.value_length = 256;
  std::vector<rt::RouterFrame> seeds = {rt::router_encode_register("Foundation_Peer", 1, 11, 2),
                                        rt::router_encode_unregister(21),
                                        rt::router_encode_restart(), rt::router_encode_data(d)};
  // A fixed start value makes the sequence the same on each run, so a failing round can be
  // repeated. The unsigned arithmetic wraps by definition.
  uint32_t state = 12345;
  auto next = [&] { return state = state * 1103515245u + 12345u; };
  for (int round = 0; round < 20000; ++round) {
    rt::RouterFrame f = seeds[next() % seeds.size()];
    // Counting down to and including 0 changes one to eight bytes, possibly the same one twice.
    for (int flips = next() % 8; flips >= 0; --flips)
      f[next() % f.size()] = static_cast<uint8_t>(next() >> 16);
    // Some rounds claim a shorter length, from 0 to 403, to exercise the size check; the others
    // pass the full frame.
    std::size_t length = next() % 16 == 0 ? next() % f.size() : f.size();
    check_any_frame(f.data(), length);
  }
  std::string text;
  for (int round = 0; round < 2000; ++round) {
    text.assign(next() % 64, ' ');
    // The literal has 31 characters, so index 31 picks its terminating NUL, and c_str then ends
    // the text early. Refused or cut texts must still yield a usable port, because the default
    // lies within the range.
    for (auto &c : text) c = "sbxXSocketBase 0123456789-=\n\t x"[next() % 32];
    rt::RouterPortBase b = rt::router_parse_port_base(text.c_str());
    EXPECT_GE(b.port, 1);
    EXPECT_LE(b.port, rt::ROUTER_PORT_BASE_MAX);
  }
}

}  // namespace
