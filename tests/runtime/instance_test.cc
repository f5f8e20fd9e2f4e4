/*
 * Checks how table rows are named in the registry: a row is a file whose name ends in a dotted
 * numeric index. The first three tests run the pure text helpers over tables of names, covering
 * splitting the index off, parsing it into 32-bit numbers and formatting it back. The fixture then
 * creates empty-looking row files under a temporary registry root and asks find_next_instance to
 * walk them. That walk rests on the same naming rule, so files with a malformed suffix must not
 * appear as rows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/paths.h"
#include "runtime/regtree.h"
#include "tests/support/fixtures.h"

namespace {

// A dot before a letter does not start an index, so "a.b.3.4" splits into "a.b" and "3.4", and
// "vltho.dat" has no index. The bare name is also shortened: the 30-character name comes back as
// its first 27 characters, with or without an index behind it.
TEST(Instance, SuffixStartsAtTheFirstDotBeforeADigitOrMinus) {
  struct Case {
    const char *name;
    const char *suffix;  // null: none
    const char *bare;
  } cases[] = {
      {"host/cpu.0", "0", "host/cpu"},
      {"cpu.12", "12", "cpu"},
      {"info", nullptr, "info"},
      {"vltho.dat", nullptr, "vltho.dat"},
      {"row.-1", "-1", "row"},
      {"a.b.3.4", "3.4", "a.b"},
      {"averyveryverylongobjectnamexyz.7", "7", "averyveryverylongobjectname"},
      {"averyveryverylongobjectnamexyz", nullptr, "averyveryverylongobjectname"},
  };
  for (const Case &c : cases) {
    const char *s = rt::find_instance(c.name);
    if (c.suffix)
      EXPECT_STREQ(s, c.suffix) << c.name;
    else
      EXPECT_EQ(s, nullptr) << c.name;
    EXPECT_STREQ(rt::strip_instance(c.name), c.bare) << c.name;
  }
}

// The whole suffix must parse. A trailing letter, an empty number between two dots, a lone minus
// or a value beyond 32 bits each give -1, while both ends of the int32_t range are accepted.
TEST(Instance, TextToIndex) {
  struct Case {
    const char *name;
    int result;
    std::vector<int32_t> index;
  } cases[] = {
      {"cpu.2", 0, {2}},
      {"host/swver.12", 0, {12}},
      {"info", -1, {}},
      {"row.-1", 0, {-1}},
      {"t.1.2.3", 0, {1, 2, 3}},
      {"t.1.2.3.4.5", 0, {1, 2, 3, 4, 5}},
      {"t.1.2.3.4.5.6", -1, {}},  // more than the capacity
      {"cpu.2.tmp", -1, {}},
      {"cpu.2x", -1, {}},
      {"cpu.-", -1, {}},
      {"cpu.1..2", -1, {}},
      {"cpu.2147483647", 0, {2147483647}},
      {"cpu.2147483648", -1, {}},
      {"cpu.-2147483648", 0, {INT32_MIN}},
  };
  for (const Case &c : cases) {
    int32_t index[5] = {};
    // Starting from 99 shows that the count is written on failure too, where the table expects 0.
    int32_t count = 99;
    EXPECT_EQ(rt::text_to_index(index, 5, c.name, &count), c.result) << c.name;
    // This must stop the case on a mismatch, since the loop below reads as many slots of index as
    // the table row lists.
    ASSERT_EQ(count, static_cast<int32_t>(c.index.size())) << c.name;
    for (size_t i = 0; i < c.index.size(); ++i) EXPECT_EQ(index[i], c.index[i]) << c.name;
  }
}

TEST(Instance, IndexToText) {
  int32_t index[] = {1, -2, 30};
  char text[16];
  EXPECT_EQ(rt::index_to_text(text, sizeof text, index, 3), 0);
  EXPECT_STREQ(text, ".1.-2.30");
  EXPECT_EQ(rt::index_to_text(text, sizeof text, index, 0), 0);
  EXPECT_STREQ(text, "");
  char small[6];
  // ".1.-2.30" needs nine bytes with its terminator, so it fits the 16-byte buffer but is refused
  // for this one of six.
  EXPECT_EQ(rt::index_to_text(small, sizeof small, index, 3), -1);
}

class NextInstance : public ::testing::Test {
 protected:
  // Declared before host because members are initialised in order, and suite_path must already see
  // the temporary root.
  sbxtest::TempRoot tr;
  std::string host = rt::suite_path(rt::REGISTRY_ROOT) + "/host";
  void SetUp() override { sbxtest::mkdirs(host); }
  void touch(const std::string &name) {
    // TempRoot::write takes a path relative to its root, so the root and the slash after it are
    // cut from host.
    tr.write(host.substr(tr.root().size() + 1) + "/" + name, "x");
  }

  // The next index as text ("3" or "1.2"), or "none".
  std::string next(const char *table, std::vector<int32_t> index) {
    // The count goes in as the length of the starting index and comes back as the length of the
    // row found. An empty index asks for the first row.
    int32_t count = static_cast<int32_t>(index.size());
    int32_t r[rt::NEXT_INSTANCE_MAX];
    if (rt::find_next_instance(table, index.data(), &count, r) != 0) return "none";
    std::string out;
    for (int i = 0; i < count; ++i) out += (i ? "." : "") + std::to_string(r[i]);
    // Slots beyond the returned count must hold NO_INSTANCE, not leftovers.
    for (int i = count; i < rt::NEXT_INSTANCE_MAX; ++i) EXPECT_EQ(r[i], rt::NO_INSTANCE);
    return out;
  }
};

TEST_F(NextInstance, DenseSparseFirstAndLast) {
  for (const char *f : {"cpu.0", "cpu.1", "cpu.3", "cpu.10", "cpux.2", "cpu.4.tmp", "info"})
    touch(f);
  EXPECT_EQ(next("host/cpu", {0}), "1");
  EXPECT_EQ(next("host/cpu", {1}), "3");   // cpu.2 missing
  EXPECT_EQ(next("host/cpu", {3}), "10");  // numeric, not text order; cpu.4.tmp is no row
  EXPECT_EQ(next("host/cpu", {}), "0");
  EXPECT_EQ(next("host/cpu", {10}), "none");
  EXPECT_EQ(next("host/info", {}), "none");
  EXPECT_EQ(next((host + "/cpu").c_str(), {1}), "3");  // absolute name
  EXPECT_EQ(next("nogroup/cpu", {}), "none");
}

// Rows are ordered by the first number, then the second, so 2.0 follows 1.5. Starting at INT32_MAX
// must end the walk; stepping by adding one there would overflow.
TEST_F(NextInstance, TwoNumberRowsAndOverlongIndexes) {
  for (const char *f : {"t.1.1", "t.1.5", "t.2.0"}) touch(f);
  EXPECT_EQ(next("host/t", {1, 1}), "1.5");
  EXPECT_EQ(next("host/t", {1, 5}), "2.0");
  EXPECT_EQ(next("host/t", {}), "1.1");
  EXPECT_EQ(next("host/t", {1, 2, 3, 4, 5, 6}), "none");
  EXPECT_EQ(next("host/t", {2, INT32_MAX}), "none");
}

}  // namespace
