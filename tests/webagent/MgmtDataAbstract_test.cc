// The cache rule every data item follows, shown on items without an agent behind them.
#include "webagent/MgmtDataAbstract.h"

#include <gtest/gtest.h>

#include "tests/webagent/fake_items.h"
#include "webagent/DataGroup.h"

namespace {

using watest::FakeItem;

// The timeout, the caching switch and the groups are global, so each test puts them back. Items
// are locals of the test bodies and are gone before TearDown deletes the groups they point to.
class CacheRule : public ::testing::Test {
 protected:
  void TearDown() override {
    wa::inputflag_CacheTimeout = -1;
    wa::SetCacheEnabled(true);
    wa::DataGroup::DeleteAll();
  }
};

TEST_F(CacheRule, FetchesOnlyWhatIsNotCached) {
  struct {
    const char *label;
    int timeout;        // option -c
    bool enabled;       // CacheEnabled
    int read_level;     // the group's
    int fetches;        // after three reads
    bool cached;        // afterwards
    const char *value;  // of each read
  } cases[] = {
      {"no -c, caching on", -1, true, 2, 1, true, "v"},
      {"-c 30", 30, true, 1, 1, true, "v"},
      {"-c 0 asks every time", 0, true, 2, 3, false, "v"},
      {"caching off", -1, false, 2, 3, false, "v"},
      {"no read rights: nothing asked", -1, true, 0, 0, false, ""},
  };
  for (const auto &c : cases) {
    wa::inputflag_CacheTimeout = c.timeout;
    wa::SetCacheEnabled(c.enabled);
    // The label doubles as the group's name, which keeps the rows' groups apart until TearDown.
    auto *group = wa::DataGroup::Create(c.label, c.read_level, 0);
    FakeItem item("v", group);
    // Three reads separate the rules: a cached item is fetched once, and an uncached one three
    // times.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(item.GetValue(""), c.value) << c.label;
    EXPECT_EQ(item.fetches, c.fetches) << c.label;
    EXPECT_EQ(item.IsCached(), c.cached) << c.label;
  }
}

TEST_F(CacheRule, InvalidateFetchesAgainAndRightsFollowTheGroup) {
  // The numbers are the read level and the write level: 2, 0 allows reading only, and 0, 4 allows
  // writing only.
  auto *reader = wa::DataGroup::Create("reader", 2, 0),
       *writer = wa::DataGroup::Create("writer", 0, 4);
  FakeItem item("v", reader);
  item.GetValue("");
  item.GetValue("");
  EXPECT_EQ(item.fetches, 1);
  item.Invalidate();
  EXPECT_FALSE(item.IsCached());
  item.GetValue("");
  EXPECT_EQ(item.fetches, 2);
  EXPECT_TRUE(item.CanRead() && !item.CanWrite());

  item.SetDataGroup(writer);
  EXPECT_TRUE(!item.CanRead() && item.CanWrite());
  EXPECT_EQ(item.GetDataGroup(), writer);
  // Without a group both rights are denied, so reads give empty text, SetValue fails, and even a
  // direct FetchValue returns nothing.
  item.SetDataGroup(nullptr);  // an item bound without the Default group
  EXPECT_FALSE(item.CanRead() || item.CanWrite());
  EXPECT_EQ(item.GetValue(""), "");
  EXPECT_FALSE(item.SetValue("x", "", ""));
  EXPECT_EQ(item.FetchValue(""), "");
}

}  // namespace
