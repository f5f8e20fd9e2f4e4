/*
 * Checks the helpers that duplicate, append, escape, copy and replace strings held in pool memory.
 * The tests pass the fixture's root and group words to each helper; the first allocation fills
 * them in, and TearDown releases the pools, so no test frees its own strings.
 */
#include "webserver/core/pool_string.h"

#include <gtest/gtest.h>

#include <string>

#include "webserver/core/pool.h"

namespace {

using namespace wscore;

class PoolStrings : public ::testing::Test {
 protected:
  void TearDown() override { VltWbsoFreePools(root_, "pool", __LINE__); }
  bool pooled(const void *p) { return VltWbsoCheckMemory(p, "pool", __LINE__) == 1; }
  uint32_t root_ = 0;
  uint32_t group_ = POOL_NEW_GROUP;
};

TEST_F(PoolStrings, AppendEscapedWritesDoubleEncodedSeparators) {
  // Separators are encoded twice: '=' becomes %3D, whose '%' then becomes %25, giving %253D. Only
  // the added text is escaped, so the '&' in "x=1&" stays as it is.
  struct Case {
    const char *start, *text, *expect;
  } cases[] = {
      {nullptr, "a=b&c d", "a%253Db%2526c+d"},
      {"x=1&", "y z", "x=1&y+z"},
      {"", "&&", "%2526%2526"},
      {"keep", "", "keep"},
  };
  for (const Case &c : cases) {
    char *s = c.start != nullptr ? DuplicatePoolString(&root_, &group_, c.start, "pool", __LINE__)
                                 : nullptr;
    AppendPoolStringEscaped(&root_, &group_, &s, c.text, "pool", __LINE__);
    EXPECT_STREQ(s, c.expect) << c.text;
    EXPECT_TRUE(pooled(s));
  }
}

TEST_F(PoolStrings, AppendFreesThePooledOriginalOnly) {
  char *s = DuplicatePoolString(&root_, &group_, "Veltra", "pool", __LINE__);
  char *old = s;
  AppendPoolString(&root_, &group_, &s, "-WBSD", "pool", __LINE__);
  EXPECT_STREQ(s, "Veltra-WBSD");
  EXPECT_FALSE(pooled(old));
  char constant[] = "const";
  // The starting text is not pool memory, so the append must leave it alone and point c at a new
  // pooled string.
  char *c = constant;
  AppendPoolString(&root_, &group_, &c, "ant", "pool", __LINE__);
  EXPECT_STREQ(c, "constant");
  EXPECT_STREQ(constant, "const");  // untouched, not freed
}

TEST_F(PoolStrings, CopyKeepsMinimumSizeAndSkipsSameText) {
  char *s = nullptr;
  CopyPoolStringEx(&root_, &group_, &s, "ab", 200, "pool", __LINE__);
  EXPECT_STREQ(s, "ab");
  EXPECT_GE(reinterpret_cast<const uint32_t *>(s)[-7], 200u);  // the block header's size word
  char *same = s;
  // Copying a string onto itself must return early: freeing the old block first would destroy the
  // source.
  EXPECT_EQ(CopyPoolString(&root_, &group_, &s, s, "pool", __LINE__), same);
  // A null source leaves the current string in place.
  CopyPoolString(&root_, &group_, &s, nullptr, "pool", __LINE__);
  EXPECT_EQ(s, same);
  CopyPoolString(&root_, &group_, &s, "new", "pool", __LINE__);
  EXPECT_STREQ(s, "new");
  EXPECT_EQ(s, same);  // the old block was freed first, so first fit hands it out again
  EXPECT_EQ(DuplicatePoolString(&root_, &group_, nullptr, "pool", __LINE__), nullptr);
  ReplacePoolString(&root_, &group_, &s, "replaced", "pool", __LINE__);
  EXPECT_STREQ(s, "replaced");
}

}  // namespace
