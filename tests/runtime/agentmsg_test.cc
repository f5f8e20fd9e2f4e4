/*
 * Checks how SET and trap mails are laid out, sized and decoded. The helpers build a mail with the
 * fill functions; the tests then read single words at fixed offsets, or spoil the bytes and hand
 * them to the decoder. Hexadecimal offsets count from the end of the 20-byte header, so a fixed
 * part of 0xF8 bytes ends at byte 268 of the mail. The last test feeds randomly changed and
 * shortened mails to both decoders.
 */
#include "runtime/agentmsg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Copies the bytes out instead of casting, since a word may start at any offset: the spare word of
// the 298-byte trap mail below starts at 294.
int32_t word_at(const Bytes &m, size_t off) {
  rt::le_i32 w;
  std::memcpy(&w, m.data() + off, sizeof w);
  return w.get();
}

// Overwrites one word in the mail's own byte order. The offset counts from the start of the mail,
// so callers add the 20 header bytes themselves.
void put_word(Bytes &m, size_t off, int32_t v) {
  rt::le_i32 w;
  w.set(v);
  std::memcpy(m.data() + off, &w, sizeof w);
}

// The length is cut to 16 bits, so a value must stay below 65536 bytes for the mail to carry all
// of it.
Bytes set_mail(const std::string &regname, int32_t op, uint32_t item, const std::string &value) {
  auto len = static_cast<uint16_t>(value.size());
  Bytes m(rt::set_mail_size(len), 0);
  EXPECT_TRUE(rt::set_mail_fill(m.data(), 4242, regname.c_str(), op, item,
                                reinterpret_cast<const unsigned char *>(value.data()), len));
  return m;
}

// An empty index or id list is allowed, and a null regname stands for a trap without an object.
Bytes trap_mail(const char *regname, const std::vector<int32_t> &index,
                const std::vector<int32_t> &ids, const std::string &text) {
  size_t total = rt::trap_mail_size(ids.size(), text.size());
  Bytes m(total, 0);
  rt::trap_mail_fill(m.data(), total, regname, 11003, index.data(),
                     static_cast<int32_t>(index.size()), ids.data(), ids.size(), text.data(),
                     text.size());
  return m;
}

TEST(SetMail, LayoutAsTheAgentReadsIt) {
  Bytes m = set_mail("host/misc", rt::OP_GET, 5, "hello");
  // 268 bytes up to the value, 5 for the value and 4 behind it, the first of which is the NUL
  // checked below: 277, the same total the mail carries at 0xE8.
  ASSERT_EQ(m.size(), 5u + 272u);
  const size_t body = rt::MAIL_HEADER_SIZE;
  EXPECT_EQ(word_at(m, body + 0x00), 4242);
  EXPECT_STREQ(reinterpret_cast<const char *>(m.data() + body + 0x68), "host/misc");
  EXPECT_EQ(word_at(m, body + 0xA4), rt::OP_GET);
  EXPECT_EQ(word_at(m, body + 0xE8), 277);
  // Both words are 5 here: 0xEC holds the item index and 0xF0 the value length.
  EXPECT_EQ(word_at(m, body + 0xEC), 5);
  EXPECT_EQ(word_at(m, body + 0xF0), 5);
  EXPECT_EQ(std::memcmp(m.data() + body + 0xF8, "hello", 6), 0) << "value and its NUL";

  // Changes the operation in a mail that is already filled and leaves the rest alone, so the same
  // bytes can serve both the check and the apply pass.
  rt::set_mail_operation(m.data(), rt::OP_SET);
  rt::SetRequest r;
  ASSERT_EQ(rt::set_mail_decode(m.data(), m.size(), r), rt::MailDecode::ok);
  EXPECT_STREQ(r.regname, "host/misc");
  EXPECT_EQ(r.operation, rt::OP_SET);
  EXPECT_EQ(r.item_index, 5u);
  EXPECT_EQ(r.value_length, 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.value), r.value_length), "hello");
}

TEST(SetMail, RegistryNameMustFitWithItsNul) {
  Bytes m(rt::set_mail_size(0), 0);
  // The name field has 60 bytes: 59 characters and the NUL just fit, while 60 characters leave no
  // room for it. A null value is fine as long as its length is 0.
  EXPECT_TRUE(rt::set_mail_fill(m.data(), 1, std::string(59, 'n').c_str(), 1, 0, nullptr, 0));
  EXPECT_FALSE(rt::set_mail_fill(m.data(), 1, std::string(60, 'n').c_str(), 1, 0, nullptr, 0));
}

TEST(SetMail, DecodeRefusesWhatDoesNotFit) {
  // The intact mail has 277 bytes. 267 is one short of the fixed part, 272 leaves 4 of the 5 value
  // bytes, and 273 holds the value without its NUL, which the decoder accepts because the value is
  // counted by its length.
  struct Case {
    const char *what;
    void (*spoil)(Bytes &);
    rt::MailDecode want;
  } cases[] = {
      {"intact", [](Bytes &) {}, rt::MailDecode::ok},
      {"header and body cut", [](Bytes &m) { m.resize(267); }, rt::MailDecode::malformed},
      {"value cut", [](Bytes &m) { m.resize(268 + 4); }, rt::MailDecode::malformed},
      {"value exactly there", [](Bytes &m) { m.resize(268 + 5); }, rt::MailDecode::ok},
      {"name without NUL", [](Bytes &m) { std::memset(m.data() + 20 + 0x68, 'x', 60); },
       rt::MailDecode::malformed},
      {"value length beyond the mail", [](Bytes &m) { put_word(m, 20 + 0xF0, 2000); },
       rt::MailDecode::malformed},
      {"only the low 16 bits of the value length count",
       [](Bytes &m) { put_word(m, 20 + 0xF0, 0x10003); }, rt::MailDecode::ok},
  };
  for (const Case &c : cases) {
    Bytes m = set_mail("demo/scalar", rt::OP_SET, 0, "hello");
    c.spoil(m);
    rt::SetRequest r;
    EXPECT_EQ(rt::set_mail_decode(m.data(), m.size(), r), c.want) << c.what;
  }
  Bytes m = set_mail("demo/scalar", rt::OP_SET, 0, "hello");
  // The table only shows that this mail is accepted. Here the length is read back: the low 16 bits
  // of 0x10003 are 3, so the value is just the first three letters.
  put_word(m, 20 + 0xF0, 0x10003);
  rt::SetRequest r;
  ASSERT_EQ(rt::set_mail_decode(m.data(), m.size(), r), rt::MailDecode::ok);
  EXPECT_EQ(r.value_length, 3u);
}

TEST(TrapMail, LayoutWithItemIds) {
  const std::string text = "Trap-ID=11003\n\nhi";
  Bytes m = trap_mail("host/swver.12", {12}, {5, 7}, text);
  // 273 is the size without ids or text: 268 fixed bytes, the text's NUL and a 4-byte spare word.
  // Two ids add 8 and the text 17, which makes 298.
  ASSERT_EQ(m.size(), 273u + 8u + text.size());
  const size_t body = rt::MAIL_HEADER_SIZE;
  EXPECT_STREQ(reinterpret_cast<const char *>(m.data() + body + 0x68), "host/swver.12");
  EXPECT_EQ(word_at(m, body + 0xA4), 11003);
  EXPECT_EQ(word_at(m, body + 0xA8), 12);
  EXPECT_EQ(word_at(m, body + 0xE4), 1);
  EXPECT_EQ(word_at(m, body + 0xE8), static_cast<int32_t>(m.size()));
  EXPECT_EQ(word_at(m, body + 0xEC), 2);
  EXPECT_EQ(word_at(m, body + 0xF8), 5);
  EXPECT_EQ(word_at(m, body + 0xFC), 7);
  // The text follows the ids directly: they start at 0xF8 and take 8 bytes, so it begins at 0x100.
  EXPECT_EQ(std::memcmp(m.data() + body + 0x100, text.c_str(), text.size() + 1), 0);
  EXPECT_EQ(word_at(m, m.size() - 4), 0) << "spare word";

  rt::TrapMail t;
  ASSERT_EQ(rt::trap_mail_decode(m.data(), m.size(), t), rt::MailDecode::ok);
  EXPECT_STREQ(t.regname, "host/swver.12");
  EXPECT_EQ(t.trap_id, 11003);
  EXPECT_EQ(t.index_count, 1);
  EXPECT_EQ(t.index[0], 12);
  ASSERT_EQ(t.id_count, 2u);
  EXPECT_EQ(t.id(0), 5);
  EXPECT_EQ(t.id(1), 7);
  EXPECT_EQ(std::string(t.text, t.text_length), text);
}

TEST(TrapMail, WithoutIdsOrObject) {
  // An index is passed in, but with no ids the fill drops it, as the zero count below shows.
  Bytes plain = trap_mail("host/swver.12", {12}, {}, "x");
  rt::TrapMail t;
  ASSERT_EQ(rt::trap_mail_decode(plain.data(), plain.size(), t), rt::MailDecode::ok);
  EXPECT_EQ(t.index_count, 0) << "no ids, no index";
  EXPECT_EQ(t.index[0], 0);
  EXPECT_EQ(plain.size(), 274u);

  // A null name is replaced by a fixed placeholder, so the decoder still finds a terminated name.
  Bytes none = trap_mail(nullptr, {}, {}, "");
  ASSERT_EQ(rt::trap_mail_decode(none.data(), none.size(), t), rt::MailDecode::ok);
  EXPECT_STREQ(t.regname, "NOOBJNEEDED");
  EXPECT_EQ(t.text_length, 0u);
}

TEST(TrapMail, DecodeRefusesWhatDoesNotFit) {
  // The intact mail has ids 1 and 2 and the text "text". 268 + 6 cuts the second id in half, and
  // 268 + 8 + 3 ends after "tex", before any NUL. An id count of 0x40000000 times 4 is 2 to the
  // 32nd, which would wrap to 0 in 32-bit arithmetic and look as if it fitted.
  struct Case {
    const char *what;
    void (*spoil)(Bytes &);
  } cases[] = {
      {"cut inside the fixed part", [](Bytes &m) { m.resize(200); }},
      {"cut inside the ids", [](Bytes &m) { m.resize(268 + 6); }},
      {"text without NUL", [](Bytes &m) { m.resize(268 + 8 + 3); }},
      {"negative id count", [](Bytes &m) { put_word(m, 20 + 0xEC, -1); }},
      {"huge id count", [](Bytes &m) { put_word(m, 20 + 0xEC, 0x40000000); }},
      {"index count above 15", [](Bytes &m) { put_word(m, 20 + 0xE4, 16); }},
      {"name without NUL", [](Bytes &m) { std::memset(m.data() + 20 + 0x68, 'x', 60); }},
  };
  for (const Case &c : cases) {
    Bytes m = trap_mail("demo/scalar", {}, {1, 2}, "text");
    c.spoil(m);
    rt::TrapMail t;
    EXPECT_EQ(rt::trap_mail_decode(m.data(), m.size(), t), rt::MailDecode::malformed) << c.what;
  }
}

TEST(TrapMail, SizeArithmeticIsChecked) {
  EXPECT_EQ(rt::trap_mail_size(0, 0), 273u);
  EXPECT_EQ(rt::trap_mail_size(3, 10), 273u + 12u + 10u);
  // 0 reports an overflow and cannot be mistaken for a size, as the smallest mail has 273 bytes.
  // Here the ids times 4 overflow, and in the next line the text plus the fixed part.
  EXPECT_EQ(rt::trap_mail_size(SIZE_MAX / 2, 0), 0u);
  EXPECT_EQ(rt::trap_mail_size(0, SIZE_MAX - 10), 0u);
}

// Mutated and cut copies of the vectors above: a decoder may refuse them, but whatever it accepts
// must lie inside the bytes it was given (ASan watches the reads).
TEST(AgentMsgDecoders, SurviveMutatedMails) {
  std::vector<Bytes> seeds = {set_mail("host/misc", 1, 5, "hello"),
                              trap_mail("host/swver.12", {12}, {5, 7}, "Trap-ID=1\n\nx"),
                              trap_mail(nullptr, {}, {}, "")};
  // The fixed seed makes every run try the same mails, so a failure can be repeated.
  std::mt19937 rng(12345);
  for (int round = 0; round < 20000; ++round) {
    Bytes m = seeds[round % seeds.size()];
    int flips = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < flips; ++i) m[rng() % m.size()] = static_cast<unsigned char>(rng());
    // The cut comes after the flips, while the mail still has bytes to pick from. The new size
    // runs from 0 up to and including the full size, so empty and uncut mails both occur.
    m.resize(rng() % (m.size() + 1));
    // A copy of exactly that size, so any read beyond it is caught.
    std::unique_ptr<unsigned char[]> exact(new unsigned char[std::max<size_t>(m.size(), 1)]);
    std::memcpy(exact.get(), m.data(), m.size());
    const unsigned char *end = exact.get() + m.size();

    rt::SetRequest s;
    if (rt::set_mail_decode(exact.get(), m.size(), s) == rt::MailDecode::ok) {
      // A counted range may stop exactly at the end, but a text or name must end before it,
      // because its NUL has to lie inside the mail too.
      ASSERT_LE(s.value + s.value_length, end);
      ASSERT_LT(s.regname + std::strlen(s.regname), reinterpret_cast<const char *>(end));
    }
    rt::TrapMail t;
    if (rt::trap_mail_decode(exact.get(), m.size(), t) == rt::MailDecode::ok) {
      ASSERT_LT(t.text + t.text_length, reinterpret_cast<const char *>(end));
      ASSERT_LE(t.ids + 4 * static_cast<size_t>(t.id_count), end);
      ASSERT_LE(t.index_count, 15);
    }
  }
}

}  // namespace
