// The web agent's tags on the whole SNMP road: an in-process web agent data set (InitializeData
// over the project's own data files) asks, through a counting relay, the private snmpd with the
// router module, which hands the maker's groups to the peer manager, which reads the files of
// the running host agent. The stock net-snmp clients ask the same snmpd for comparison.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/suite_road.h"
#include "tests/webagent/agent_data.h"
#include "tests/webagent/udp_relay.h"
#include "tests/webagent/walk_rows.h"
#include "webagent/DataGroup.h"
#include "webagent/EscapeValue.h"
#include "webagent/MIBNode.h"
#include "webagent/MgmtDataAbstract.h"
#include "webagent/SNMPSession.h"
#include "webagent/TagRegistry.h"
#include "webagent/VeltraTagAbstract.h"

namespace {

const std::string HO = ".1.3.6.1.4.1.94761.11.2";
const std::string FILESYS = HO + ".4.1.1";  // vltHoFileSysEntry
const std::string MEMORY = HO + ".13";      // vltHoMemory
const std::vector<std::string> FILESYS_COLUMNS = {"vltHoFileSysIndex",
                                                  "vltHoFileSysDesc",
                                                  "vltHoFileSysSpaceTotal",
                                                  "vltHoFileSysSpaceUsed",
                                                  "vltHoFileSysPercentSpaceUsed",
                                                  "vltHoFileSysAllocUnitsTotal",
                                                  "vltHoFileSysAllocUnitsUsed"};
const std::vector<std::string> MEMORY_ITEMS = {"vltHoPhysicalMemorySize", "vltHoPhysicalMemoryFree",
                                               "vltHoPagingMemorySize", "vltHoPagingMemoryFree"};

class WebAgentRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // A long poll: the host agent's values stay put while the test compares them.
    host_ = road_.start_agent("sbxhostd", {"-p", "60"});
    ASSERT_TRUE(road_.answers(MEMORY + ".1.0")) << host_->log() << road_.peer().log();
    ASSERT_TRUE(sbxtest::eventually([&] { return !walk(FILESYS + ".1").empty(); }, 15000))
        << host_->log();

    watest::initialize_agent_data(road_.root());

    relay_ = std::make_unique<watest::UdpRelay>(road_.snmpd().port());
    session_ = std::make_unique<wa::SNMPSession>(relay_->address(), sbxtest::RO_COMMUNITY, 0, 0);
    wa::SetCurrentSession(session_.get());
  }
  void TearDown() override {
    wa::SetCurrentSession(nullptr);
    wa::UninitializeData();
  }

  static std::string render(const std::string &tag, int mode = wa::TAG_MODE_NORMAL) {
    std::ostringstream out;
    wa::FindTagByName(tag)->Render(out, mode);
    return out.str();
  }
  // The stock client's value of one object (a number here).
  std::string get(const std::string &oid) {
    std::string v = road_.run("snmpget", "1", {"-Oqv", oid}).out;
    return v.substr(0, v.find('\n'));
  }
  // The stock client's walk of a column.
  std::vector<std::pair<std::string, std::string>> walk(const std::string &oid) {
    return watest::walk_rows(road_.run("snmpwalk", "1", {"-Oq", oid}).out, oid);
  }

  sbxtest::SuiteRoad road_;
  std::unique_ptr<sbxtest::Daemon> host_;
  std::unique_ptr<watest::UdpRelay> relay_;
  std::unique_ptr<wa::SNMPSession> session_;
};

// The table tag as the stock client's walks of its columns say it must print.
std::string table_from_walks(
    const std::vector<std::vector<std::pair<std::string, std::string>>> &cols) {
  std::string out = "\nfunction cvltHoFileSysEntry(tableRowIndex";
  for (const std::string &c : FILESYS_COLUMNS) out += ", " + c;
  out += ") {\n\tthis.tableRowIndex = tableRowIndex;\n";
  for (const std::string &c : FILESYS_COLUMNS) out += "\tthis." + c + " = " + c + ";\n";
  out += "   }\n\nvltHoFileSysEntry = new Array();\n";
  for (size_t r = 0; r < cols[0].size(); ++r) {
    out += "vltHoFileSysEntry[" + std::to_string(r) + "] = new cvltHoFileSysEntry(\"" +
           cols[0][r].first;
    for (const auto &col : cols)
      out += "\", \"" + (r < col.size() ? wa::EscapeValue(col[r].second) : "");
    out += "\");\n";
  }
  return out;
}

TEST_F(WebAgentRoad, TheFileSystemTableEqualsTheWalksOfItsColumns) {
  std::string want, got;
  // The host agent rewrites its rows at every poll: compare a walk and a render that no poll
  // came between (the next attempt starts afresh).
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::vector<std::vector<std::pair<std::string, std::string>>> cols;
    for (size_t c = 0; c < FILESYS_COLUMNS.size(); ++c)
      cols.push_back(walk(FILESYS + "." + std::to_string(c + 1)));
    ASSERT_FALSE(cols[0].empty());
    want = table_from_walks(cols);
    wa::InvalidateAllTags();
    got = render("vltHoFileSysEntry");
    if (got == want) break;
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(render("vltHoFileSysEntry", wa::TAG_MODE_ACCESS), "1");  // FileSystem: read only
}

TEST_F(WebAgentRoad, TheMemoryStructEqualsTheGetsOfItsItems) {
  std::string values;
  for (size_t i = 0; i < MEMORY_ITEMS.size(); ++i)
    values += (i ? "\", \"" : "\"") + get(MEMORY + "." + std::to_string(i + 1) + ".0");
  std::string want = "\nfunction cvltHoMemory(";
  for (size_t i = 0; i < MEMORY_ITEMS.size(); ++i) want += (i ? ", " : "") + MEMORY_ITEMS[i];
  want += ") {\n";
  for (const std::string &m : MEMORY_ITEMS) want += "\tthis." + m + " = " + m + ";\n";
  want += "   }\n\nvltHoMemory = new cvltHoMemory(" + values + "\");\n";
  EXPECT_EQ(render("vltHoMemory"), want);
  // A member is a leaf tag of its own.
  EXPECT_EQ(render("vltHoPhysicalMemorySize"), get(MEMORY + ".1.0"));
}

TEST_F(WebAgentRoad, ASecondRenderWithinThePeriodSendsNothingAndInvalidateRefetches) {
  render("vltHoMemory");
  int first = relay_->requests();
  EXPECT_EQ(first, int(MEMORY_ITEMS.size()));  // one GET per member
  std::string table = render("vltHoFileSysEntry");
  int walked = relay_->requests();
  EXPECT_GT(walked, first);

  render("vltHoMemory");
  EXPECT_EQ(render("vltHoFileSysEntry"), table);
  EXPECT_EQ(relay_->requests(), walked);  // all from the cache

  wa::FindTag("vltHoMemory")->Invalidate();
  render("vltHoMemory");
  EXPECT_EQ(relay_->requests(), walked + int(MEMORY_ITEMS.size()));
  wa::InvalidateAllTags();
  render("vltHoFileSysEntry");
  EXPECT_EQ(relay_->requests(), walked + int(MEMORY_ITEMS.size()) + (walked - first));
}

}  // namespace
