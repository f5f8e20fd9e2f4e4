/*
 * Checks OID records from dotted text to words and back: parsing, writing, comparing, copying and
 * matching against the maker's groups. Most tests turn text into a record with parse, then look at
 * it through words_of or text_of, or hand its raw pointer to the function under test. Rules with
 * several edge cases are kept as tables of input and expected result, and the failing input is
 * printed with the mismatch. The tests share no state, so their order does not matter.
 */
#include "runtime/oid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copying the words into a vector checks length and contents in one comparison. The record is read
// without a null check, so a parse result has to be asserted first.
std::vector<uint32_t> words_of(const rt::oid_rec *o) {
  return std::vector<uint32_t>(o->words, o->words + o->count);
}

rt::OidPtr parse(const char *text) { return rt::OidPtr(rt::vlt_make_oid_from_dot(text)); }

// Returns a std::string, so the text outlives the stack buffer. A word takes at most 12 bytes with
// its dot (-2147483648 has 11 characters), so 512 bytes are ample for the short records used here.
std::string text_of(const rt::oid_rec *o) {
  char buf[512];
  EXPECT_EQ(rt::oid_to_text(o, buf, sizeof buf), 0);
  return buf;
}

struct ParseCase {
  const char *text;
  std::vector<uint32_t> words;
};

// An empty word before, between or after dots counts as 0, which is why "" still gives one word
// and ".1.3" gives three. A leading "enterprises" expands to the six words 1.3.6.1.4.1. Signs are
// accepted and values kept modulo 2^32, so -1 becomes 4294967295 and 4294967297 becomes 1.
TEST(OidParse, DottedTextGivesWords) {
  const ParseCase cases[] = {
      {"1.3.6.1.2.1.1.5.0", {1, 3, 6, 1, 2, 1, 1, 5, 0}},
      {"enterprises.94761.11", {1, 3, 6, 1, 4, 1, 94761, 11}},
      {"enterprises", {1, 3, 6, 1, 4, 1}},
      {".1.3", {0, 1, 3}},
      {"1.3.", {1, 3, 0}},
      {"1..3", {1, 0, 3}},
      {"", {0}},
      {"-1.4294967295", {4294967295u, 4294967295u}},
      {" 7. +8.-0", {7, 8, 0}},
      // Bad words read as 0, trailing junk in a word is skipped up to the next dot.
      {"1.abc.3x.sysName", {1, 0, 3, 0}},
      // Digit runs beyond 32 bits wrap instead of overflowing.
      {"4294967296.4294967297", {0, 1}},
  };
  for (const auto &c : cases) {
    auto o = parse(c.text);
    ASSERT_NE(o, nullptr) << c.text;
    EXPECT_EQ(words_of(o.get()), c.words) << c.text;
  }
}

TEST(OidParse, RefusesWhatDoesNotFit) {
  EXPECT_EQ(rt::vlt_make_oid_from_dot(nullptr), nullptr);

  // "1.3.6.1.4.1" plus the rest must fit 255 characters: 11 + 244 fits, 11 + 245 does not.
  std::string rest_ok = "." + std::string(243, '9');
  auto ok = parse(("enterprises" + rest_ok).c_str());
  ASSERT_NE(ok, nullptr);
  // The 243 nines form a single word whose value wraps, so the count is the six words of the
  // prefix plus one.
  EXPECT_EQ(ok->count, 7);
  EXPECT_EQ(parse(("enterprises" + rest_ok + "9").c_str()), nullptr);
  EXPECT_EQ(parse(("enterprises" + std::string(5000, '.')).c_str()), nullptr);

  // Plain texts have no length limit short of the 16-bit word count.
  std::string many;
  // 32766 times "1." plus a final "2" gives 32767 words, the largest signed 16-bit number. One
  // more word has to be refused, since its count could not be stored.
  for (int i = 0; i < 32766; ++i) many += "1.";
  auto big = parse((many + "2").c_str());
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->count, 32767);
  EXPECT_EQ(big->words[32766], 2u);
  EXPECT_EQ(parse((many + "2.3").c_str()), nullptr);
}

// 4294967295 is written as -1 and 2147483648 as -2147483648. Reading the minus sign modulo 2^32
// gives back the same words, so the round trip loses nothing.
TEST(OidText, WordsAsSignedDecimal) {
  auto o = parse("1.3.4294967295.2147483648");
  EXPECT_EQ(text_of(o.get()), "1.3.-1.-2147483648");
  auto back = parse(text_of(o.get()).c_str());
  EXPECT_EQ(rt::oid_compare(o.get(), back.get()), 0);
}

TEST(OidText, BoundedByTheBuffer) {
  auto o = parse("1.3.6.1");
  char buf[8];
  EXPECT_EQ(rt::oid_to_text(o.get(), buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "1.3.6.1");
  char small[7] = "xxxxxx";
  EXPECT_EQ(rt::oid_to_text(o.get(), small, sizeof small), -1);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(rt::oid_to_text(nullptr, buf, sizeof buf), -1);
}

// Words compare as unsigned, so 4294967295 ranks above 1 although it prints as -1. When one OID is
// the start of the other, the shorter comes first. Swapping the arguments must flip the sign.
TEST(OidCompare, UnsignedWordsThenLength) {
  struct Case {
    const char *a, *b;
    int want;
  } cases[] = {
      {"1.3.6", "1.3.6.0", -1}, {"1.3.7", "1.3.6.9", 1}, {"1.4294967295", "1.1", 1},
      {"1.1", "1.-1", -1},      {"1.3.6", "1.3.6", 0},   {"2", "1.9.9", 1},
  };
  for (const auto &c : cases) {
    auto a = parse(c.a), b = parse(c.b);
    EXPECT_EQ(rt::oid_compare(a.get(), b.get()), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(rt::oid_compare(b.get(), a.get()), -c.want) << c.b << " vs " << c.a;
  }
}

TEST(OidRecord, NewCopyAndFree) {
  const uint32_t w[] = {1, 3, 6};
  rt::OidPtr a(rt::oid_new(w, 3));
  ASSERT_NE(a, nullptr);
  rt::OidPtr b(rt::oid_copy(a.get()));
  ASSERT_NE(b, nullptr);
  // The copy needs its own word array, or the two records would share storage and releasing one
  // would leave the other dangling.
  EXPECT_NE(a->words, b->words);
  EXPECT_EQ(words_of(b.get()), (std::vector<uint32_t>{1, 3, 6}));
  // A record with no words is valid and prints as "". The parser does not produce it from empty
  // text, which gives the single word 0.
  rt::OidPtr empty(rt::oid_make(nullptr, 0));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->count, 0);
  EXPECT_EQ(text_of(empty.get()), "");
  EXPECT_EQ(rt::oid_new(w, -1), nullptr);
  EXPECT_EQ(rt::oid_copy(nullptr), nullptr);
  rt::oid_free(nullptr);
}

// Two OIDs match when both lie under enterprises.94761 and agree on the next arc; what follows
// that arc is ignored. Without a group arc there is no match, and equal OIDs under 94762 do not
// match either.
TEST(OidMaker, SameSubtree) {
  struct Case {
    const char *a, *b;
    bool want;
  } cases[] = {
      {"enterprises.94761.11.1", "enterprises.94761.11.2.3", true},
      {"enterprises.94761.11.1", "enterprises.94761.10.1", false},
      {"enterprises.94761.11", "enterprises.94761.11.1", true},
      {"enterprises.94761", "enterprises.94761.11", false},
      {"enterprises.94762.11", "enterprises.94762.11", false},
  };
  for (const auto &c : cases) {
    auto a = parse(c.a), b = parse(c.b);
    EXPECT_EQ(rt::same_maker_subtree(a.get(), b.get()), c.want) << c.a << " vs " << c.b;
  }
}

TEST(OidWordsText, BoundedAndShortened) {
  const uint32_t maker[] = {1, 3, 6, 1, 4, 1, 94761, 11};
  char buf[64];
  // The size of the words is passed in bytes, not as a count. The six leading words 1.3.6.1.4.1
  // are shortened to "enterprises"; another prefix stays numeric.
  ASSERT_EQ(rt::oid_words_to_text(buf, sizeof buf, maker, sizeof maker), 0);
  EXPECT_STREQ(buf, "enterprises.94761.11");

  const uint32_t other[] = {1, 3, 6, 1, 2, 1, 4294967295u};
  ASSERT_EQ(rt::oid_words_to_text(buf, sizeof buf, other, sizeof other), 0);
  EXPECT_STREQ(buf, "1.3.6.1.2.1.-1");

  // "1.3.6" needs 6 bytes with its NUL.
  const uint32_t three[] = {1, 3, 6};
  EXPECT_EQ(rt::oid_words_to_text(buf, 6, three, sizeof three), 0);
  EXPECT_STREQ(buf, "1.3.6");
  EXPECT_EQ(rt::oid_words_to_text(buf, 5, three, sizeof three), -1);
  // A length that is not a whole number of words counts whole words only.
  EXPECT_EQ(rt::oid_words_to_text(buf, sizeof buf, three, 7), 0);
  EXPECT_STREQ(buf, "1");
}

}  // namespace

namespace {

// Arcs 10, 11 and 21 below 94761 are supported, whatever follows them, while 12 is not. Both entry
// points run on the same rows, so the text form and the record form cannot drift apart.
TEST(OidGroup, SupportedGroupsOfTheTable) {
  struct Case {
    const char *text;
    int want;
  } cases[] = {
      {"enterprises.94761.10", 1},
      {"enterprises.94761.11.2.1.0", 1},
      {"1.3.6.1.4.1.94761.21.1", 1},
      {"enterprises.94761.12.1", 0},
      {"enterprises.94761", 0},
      {"enterprises.94761.4294967295.1", 0},
      {"1.3.6.1.2.1.1.5.0", 0},
      {"", 0},
      // The group arc counts only under the maker's enterprise arc.
      {"1.3.6.1.4.1.9999.11.1", 0},
      {"1.3.6.1.2.1.94761.10", 0},
      {"2.3.6.1.4.1.94761.21", 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(rt::is_supported_mib_oid(c.text), c.want) << c.text;
    rt::OidPtr o(rt::vlt_make_oid_from_dot(c.text));
    EXPECT_EQ(rt::is_supported_mib_group(o.get()), c.want) << c.text;
  }
  EXPECT_EQ(rt::is_supported_mib_oid(nullptr), 0);
  EXPECT_EQ(rt::is_supported_mib_group(nullptr), 0);
}

}  // namespace
