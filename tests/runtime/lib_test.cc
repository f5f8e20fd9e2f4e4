/*
 * Exercises the small helpers for bytes, words, paths, patterns, dates, strings and the heap, plus
 * the fatal exit. Most cases are independent calls checked against a table or a known buffer.
 * Several helpers work in place, so the tests hand them writable copies. append_string is the
 * exception to independence: it builds on the calls before it, so the order of the lines in its
 * test matters.
 */
#include "runtime/lib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Only the low 16 bits of the count are used: 0x10003 copies 3 bytes and 0x10002 clears 2. Taken
// in full, either count would run far past these 8-byte arrays.
TEST(Bytes, CountIsUnsigned16Bit) {
  char src[8] = "abcdefg";
  char dst[8] = {};
  EXPECT_EQ(rt::copy_bytes(dst, src, 0x10003), 3);
  EXPECT_STREQ(dst, "abc");
  rt::zero_bytes(src, 0x10002);
  EXPECT_EQ(src[0], 0);
  EXPECT_EQ(src[1], 0);
  EXPECT_EQ(src[2], 'c');
}

// The sign must come from a comparison, not a difference: INT32_MIN minus INT32_MAX wraps to 1 in
// 32 bits and would report the wrong order. Comparing zero words yields equality.
TEST(Bytes, CompareWordsOrdersWithoutOverflow) {
  int32_t a[] = {1, 2, INT32_MIN};
  int32_t b[] = {1, 2, INT32_MAX};
  EXPECT_EQ(rt::compare_words(a, b, 2), 0);
  EXPECT_LT(rt::compare_words(a, b, 3), 0);
  EXPECT_GT(rt::compare_words(b, a, 3), 0);
  EXPECT_EQ(rt::compare_words(a, b, 0), 0);
}

// PATH_TAIL_CUT keeps what precedes the last slash, or nothing when there is no slash. In these
// rows a positive mode yields the last two components if the path has at least that many slashes:
// "a/b/c/d" has three, so mode 3 gives "c/d" and mode 4 leaves it whole.
TEST(PathTail, Modes) {
  struct Case {
    const char *path;
    int mode;
    const char *tail;
  } cases[] = {
      {"host/cpu.2", rt::PATH_TAIL_LAST, "cpu.2"},
      {"host/cpu.2", 1, "host/cpu.2"},
      {"host/cpu.2", rt::PATH_TAIL_CUT, "host"},
      {"cpu.2", rt::PATH_TAIL_CUT, ""},
      {"cpu.2", rt::PATH_TAIL_LAST, "cpu.2"},
      {"a/b/c", 1, "b/c"},
      {"/var/spool/veltra/foundation/registry/host/misc", 1, "host/misc"},
      {"a/b/c/d/e", 2, "d/e"},
      {"a/b/c/d", 3, "c/d"},
      {"a/b/c/d", 4, "a/b/c/d"},
      {"a/b", 2, "a/b"},
  };
  for (const Case &c : cases) {
    // path_tail takes a writable buffer, so each case works on its own copy rather than on the
    // literal.
    std::string buf = c.path;
    EXPECT_STREQ(rt::path_tail(buf.data(), c.mode), c.tail) << c.path << " mode " << c.mode;
  }
}

// 0 means a match of the whole text. "abcbc" against "a*bc" needs the star to be widened: the
// first "bc" leaves text over, so the star must take it in and match the second.
TEST(WildcardMatch, Patterns) {
  struct Case {
    const char *text, *pattern;
    int result;
  } cases[] = {
      {"abc", "a*c", 0},    {"abc", "a?c", 0},     {"ab", "a?c", -1}, {"abc", "a?", -1},
      {"", "*", 0},         {"", "", 0},           {"a", "", -1},     {"abc", "*", 0},
      {"abcbc", "a*bc", 0}, {"abcbd", "a*bc", -1}, {"ab", "a**b", 0}, {"xyz", "*y*", 0},
      {"mod.o", "*.o", 0},  {"mod.c", "*.o", -1},  {"", "?", -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(rt::wildcard_match(c.text, c.pattern), c.result) << c.text << " ~ " << c.pattern;
}

// Each byte becomes tens times 16 plus units, with no limit at 99: 102 gives 10 * 16 + 2, which is
// 0xA2.
TEST(Time, BcdAndDateBytes) {
  unsigned char b[] = {59, 102, 0, 9};
  EXPECT_EQ(rt::to_bcd(b, 4), 4);
  EXPECT_EQ(b[0], 0x59);
  EXPECT_EQ(b[1], 0xA2);
  EXPECT_EQ(b[2], 0x00);
  EXPECT_EQ(b[3], 0x09);

  unsigned char plain[6], packed[6];
  time_t before = time(nullptr);
  rt::get_date_bytes(plain, 0, 6);
  rt::get_date_bytes(packed, 1, 2);
  // Both calls read the clock themselves, so their bytes are comparable only if the second did not
  // change in between.
  if (time(nullptr) != before) GTEST_SKIP() << "second changed between the calls";
  struct tm tm;
  localtime_r(&before, &tm);
  EXPECT_EQ(plain[0], tm.tm_mon + 1);
  EXPECT_EQ(plain[1], tm.tm_mday);
  // The year byte counts from 1900, as tm_year does, and so exceeds 99 from the year 2000 on.
  EXPECT_EQ(plain[2], tm.tm_year);
  EXPECT_EQ(plain[5], tm.tm_sec);
  EXPECT_EQ(packed[0], (plain[0] / 10) * 16 + plain[0] % 10);
  EXPECT_EQ(packed[1], (plain[1] / 10) * 16 + plain[1] % 10);
  EXPECT_EQ(packed[2], plain[2]);  // beyond the count: left binary

  EXPECT_EQ(std::strlen(rt::ctime_no_newline()), 24u);
}

// A null text starts the string afresh, which the uninitialised buffer needs first. Lengths then
// run 4, 8, a refused 10 that leaves the buffer unchanged, and 9. An empty text returns -1
// although it would add nothing.
TEST(AppendString, BoundedFromTheLastReset) {
  char buf[16];
  EXPECT_EQ(rt::append_string(buf, nullptr, 10), 0);
  EXPECT_EQ(rt::append_string(buf, "abcd", 10), 0);
  EXPECT_EQ(rt::append_string(buf, "efgh", 10), 0);
  EXPECT_EQ(rt::append_string(buf, "ij", 10), -1);  // 10 would not stay below the limit
  EXPECT_EQ(rt::append_string(buf, "i", 10), 0);
  EXPECT_EQ(rt::append_string(buf, "", 10), -1);
  EXPECT_STREQ(buf, "abcdefghi");
  EXPECT_EQ(rt::append_string(buf, nullptr, 10), 0);
  EXPECT_EQ(rt::append_string(buf, "xy", 10), 0);
  EXPECT_STREQ(buf, "xy");
}

TEST(Heap, DupAndZalloc) {
  char *d = rt::dup_string("copy");
  EXPECT_STREQ(d, "copy");
  free(d);
  auto *z = static_cast<unsigned char *>(rt::zalloc(64));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(z[i], 0);
  free(z);
}

// EXPECT_EXIT runs the call in a child process, so the exit does not end the test program, and
// matches the message against the child's stderr.
TEST(Fatal, LogsAndExitsWithOne) {
  EXPECT_EXIT(rt::fatal("cannot go on: %s", "reason"), ::testing::ExitedWithCode(1),
              "cannot go on: reason");
}

}  // namespace
