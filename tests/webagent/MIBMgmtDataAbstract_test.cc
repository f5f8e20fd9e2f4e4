// Scalar and column items against a real snmpd, through a relay that counts their requests.
#include "webagent/MIBMgmtDataAbstract.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/snmpd_fixture.h"
#include "tests/support/snmpd_module.h"
#include "tests/webagent/udp_relay.h"
#include "tests/webagent/walk_rows.h"
#include "webagent/DataGroup.h"
#include "webagent/MIBMgmtDataItem.h"
#include "webagent/MIBMgmtDataTable.h"
#include "webagent/SNMPSession.h"

namespace {

// An item adds its own number and, for a scalar, the instance 0 to such a base: 5 under SYSTEM is
// 1.3.6.1.2.1.1.5.0.
const wa::SnmpOid SYSTEM = {1, 3, 6, 1, 2, 1, 1};
const wa::SnmpOid IF_ENTRY = {1, 3, 6, 1, 2, 1, 2, 2, 1};

// Runs each test against its own snmpd. The session talks to it through the relay, so requests()
// counts exactly what the items send, while the stock client goes to snmpd directly and leaves the
// count alone.
class Items : public ::testing::Test {
 protected:
  void SetUp() override {
    snmpd_ = std::make_unique<sbxtest::SnmpdFixture>(
        root_.root(),
        std::vector<std::string>{"rocommunity public 127.0.0.1", "rwcommunity private 127.0.0.1",
                                 "sysName sbx-items"});
    ASSERT_TRUE(snmpd_->start()) << snmpd_->log();
    relay_ = std::make_unique<watest::UdpRelay>(snmpd_->port());
    // The community is the one with write access, so a refused SET comes from the group's rights
    // or from the object itself, not from the community.
    session_ = std::make_unique<wa::SNMPSession>(relay_->address(), "private", 0, 0);
    wa::SetCurrentSession(session_.get());
    // The two groups differ only in the last number: with 0 a write is refused, with 3 it is
    // allowed. Both may read.
    reader_ = wa::DataGroup::Create("reader", 2, 0);
    writer_ = wa::DataGroup::Create("writer", 2, 3);
  }
  void TearDown() override {
    // Session, groups and cache timeout are global. They are reset here, before the members are
    // destroyed, so no pointer to a dead session and no timeout of 0 reaches the next test.
    wa::SetCurrentSession(nullptr);
    wa::DataGroup::DeleteAll();
    wa::inputflag_CacheTimeout = -1;
  }

  // The stock client's walk of a column.
  std::vector<std::pair<std::string, std::string>> walk(const std::string &column) {
    // Numeric OIDs in the quick format leave plain lines of OID and value; walk_rows turns them
    // into pairs of row index and value.
    return watest::walk_rows(sbxtest::snmp_client("snmpwalk", {"-v1", "-c", "public", "-On", "-Oq",
                                                               snmpd_->peer(), column})
                                 .out,
                             column);
  }

  // Members are destroyed from the last to the first, so the session goes before the relay, the
  // relay before snmpd, and the directory last.
  sbxtest::TempRoot root_;
  std::unique_ptr<sbxtest::SnmpdFixture> snmpd_;
  std::unique_ptr<watest::UdpRelay> relay_;
  std::unique_ptr<wa::SNMPSession> session_;
  wa::DataGroup *reader_ = nullptr, *writer_ = nullptr;
};

TEST_F(Items, AScalarIsFetchedOnceAndAgainAfterInvalidate) {
  wa::MIBMgmtDataItem name(5, SYSTEM, reader_);
  EXPECT_EQ(name.GetOid(), (wa::SnmpOid{1, 3, 6, 1, 2, 1, 1, 5, 0}));
  EXPECT_EQ(name.GetValue(""), "sbx-items");
  EXPECT_EQ(relay_->requests(), 1);
  EXPECT_EQ(name.GetValue("ignored"), "sbx-items");
  EXPECT_EQ(relay_->requests(), 1);  // cached
  name.Invalidate();
  EXPECT_EQ(name.GetValue(""), "sbx-items");
  EXPECT_EQ(relay_->requests(), 2);

  wa::inputflag_CacheTimeout = 0;  // -c 0: every read asks
  wa::MIBMgmtDataItem services(7, SYSTEM, reader_);
  services.GetValue("");
  services.GetValue("");
  // Two requests from before and one for each of the two reads, as nothing stays cached with a
  // timeout of 0.
  EXPECT_EQ(relay_->requests(), 4);
}

TEST_F(Items, RightsFailuresAndTheNoDataText) {
  // An item without a group can be neither read nor written. Its read gives an empty string, which
  // differs from the "NULL" of a failed request below.
  wa::MIBMgmtDataItem closed(5, SYSTEM, nullptr);
  EXPECT_EQ(closed.GetValue(""), "");
  EXPECT_FALSE(closed.SetValue("x", "", ""));
  EXPECT_EQ(relay_->requests(), 0);  // nothing asked without rights

  wa::MIBMgmtDataItem missing(99, SYSTEM, reader_);
  EXPECT_EQ(missing.GetValue(""), "NULL");  // the failed GET leaves the variable NULL

  // Without a session nothing is sent and the read fails like a failed GET.
  wa::SetCurrentSession(nullptr);
  wa::MIBMgmtDataItem alone(5, SYSTEM, reader_);
  EXPECT_EQ(alone.GetValue(""), "NULL");
  // The one request is that of the missing item; the read without a session added none.
  EXPECT_EQ(relay_->requests(), 1);
}

TEST_F(Items, AScalarSetNeedsWriteRightsAndLeavesTheCacheAlone) {
  wa::MIBMgmtDataItem contact(4, SYSTEM, writer_);
  // This read fills the cache, which the check after the SET depends on.
  std::string before = contact.GetValue("");
  // A group without write rights refuses the same SET that succeeds on the next line.
  EXPECT_FALSE(wa::MIBMgmtDataItem(4, SYSTEM, reader_).SetValue("nobody", "", ""));
  ASSERT_TRUE(contact.SetValue("ops@example.org", "ignored", "context")) << snmpd_->log();
  EXPECT_EQ(contact.GetValue(""), before);  // still the cached value
  contact.Invalidate();
  EXPECT_EQ(contact.GetValue(""), "ops@example.org");
}

TEST_F(Items, AColumnWalkGivesTheRowsOfSnmpwalk) {
  wa::MIBMgmtDataTable descr(2, IF_ENTRY, reader_);
  std::vector<std::pair<std::string, std::string>> rows = walk(".1.3.6.1.2.1.2.2.1.2");
  ASSERT_FALSE(rows.empty());
  int before = relay_->requests();
  // Asking for one row walks the whole column and caches it, so later reads of other rows cost
  // nothing.
  EXPECT_EQ(descr.GetValue(rows[0].first), rows[0].second);
  // One GETNEXT per row and one that leaves the column.
  EXPECT_EQ(relay_->requests() - before, int(rows.size()) + 1);
  ASSERT_EQ(descr.GetRowCount(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(descr.GetRowIndex(i), rows[i].first);
    EXPECT_EQ(descr.GetValue(rows[i].first), rows[i].second);
  }
  // A position past the last row gives an empty index rather than an error, and so does the value
  // of an unknown row below.
  EXPECT_EQ(descr.GetRowIndex(rows.size()), "");
  EXPECT_EQ(descr.GetValue("999"), "");                          // a row the walk did not give
  EXPECT_EQ(relay_->requests() - before, int(rows.size()) + 1);  // all from the cache
}

TEST_F(Items, CellsAreReadAndWrittenByRowIndex) {
  wa::MIBMgmtDataTable descr(2, IF_ENTRY, writer_);
  // The cell's OID is the entry, the column number 2 and the parts of the row index, without the
  // scalar's final 0. An empty index leaves the column itself, and "-1" wraps to the largest
  // 32-bit number.
  EXPECT_EQ(descr.CellOid("4.10.2"), (wa::SnmpOid{1, 3, 6, 1, 2, 1, 2, 2, 1, 2, 4, 10, 2}));
  EXPECT_EQ(descr.CellOid("7"), (wa::SnmpOid{1, 3, 6, 1, 2, 1, 2, 2, 1, 2, 7}));
  EXPECT_EQ(descr.CellOid(""), (wa::SnmpOid{1, 3, 6, 1, 2, 1, 2, 2, 1, 2}));
  EXPECT_EQ(descr.CellOid("-1"), (wa::SnmpOid{1, 3, 6, 1, 2, 1, 2, 2, 1, 2, 4294967295u}));

  std::vector<std::pair<std::string, std::string>> rows = walk(".1.3.6.1.2.1.2.2.1.2");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(descr.FetchValue(rows[0].first), rows[0].second);
  EXPECT_FALSE(descr.IsCached());  // a direct read passes the cache
  // The direct read is tied to write rights: the same cell has a value for the writer group and is
  // empty for the reader group, which can still read the column through GetValue.
  EXPECT_EQ(wa::MIBMgmtDataTable(2, IF_ENTRY, reader_).FetchValue(rows[0].first), "");
  // ifDescr is read-only: the agent refuses the SET.
  EXPECT_FALSE(descr.SetValue("renamed", rows[0].first, ""));
  EXPECT_FALSE(wa::MIBMgmtDataTable(2, IF_ENTRY, reader_).SetValue("x", rows[0].first, ""));
}

}  // namespace
