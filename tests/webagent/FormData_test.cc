// Posted forms: the body's fields, the value and list decoding, and the actions. The actions
// run first against recording tags, then SNMPSET against the real road (snmpd's own sysContact,
// the host agent's vltHoSystemRole).
#include "webagent/FormData.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/webagent/agent_road.h"
#include "webagent/DataGroup.h"
#include "webagent/MgmtDataAbstract.h"
#include "webagent/TagRegistry.h"
#include "webagent/VeltraTagAbstract.h"

namespace {

using Fields = std::map<std::string, std::string>;

TEST(FormFields, SplitRawDecodedOnceFirstNameWins) {
  const struct {
    const char *body;
    Fields fields;
  } cases[] = {
      {"a=1&a=2", {{"a", "1"}}},
      {"name=&=x&b=2", {{"b", "2"}}},
      {"lone&c=3", {{"c", "3"}}},
      {"a+b=%20x+y%20", {{"a b", "x y"}}},  // trimmed after decoding
      {"k=+%09+", {}},                      // white space only is empty
      {"a%3Db=c%26d", {{"a=b", "c&d"}}},    // split before decoding
      {"p=%2541", {{"p", "%41"}}},          // decoded once
      {"q=%zz%4", {{"q", "%zz%4"}}},        // no two digits: kept as sent
      {"x=1&&y=a=b", {{"x", "1"}, {"y", "a=b"}}},
      {"A=1&a=2", {{"A", "1"}, {"a", "2"}}},  // names are case-sensitive
      {"", {}},
  };
  for (const auto &c : cases) {
    wa::FormData form(c.body);
    EXPECT_EQ(form.Fields(), c.fields) << c.body;
  }
}

TEST(FormValues, HexValuesListsAndNumbers) {
  const struct {
    std::string in, out;
  } hex[] = {
      {"0x410x42", "AB"},
      {"0X4a0x6B", "Jk"},
      {"0x4142", "0x4142"},
      {"0", "0"},
      {"0x4", "0x4"},
      {"0x4g", "0x4g"},
      {"0x41 ", "0x41 "},
      {"", ""},
      {"x0x41", "x0x41"},
      {"0x0041", "0x0041"},
      {"0x00", std::string(1, '\0')},
  };
  for (const auto &h : hex) {
    std::string v = h.in;
    wa::FormData::DecodeHexValue(v);
    EXPECT_EQ(v, h.out) << h.in;
  }
  EXPECT_EQ(wa::HexPairToByte("fF"), 0xFF);
  EXPECT_EQ(wa::HexPairToByte("4"), 0x40);   // a missing digit counts 0
  EXPECT_EQ(wa::HexPairToByte("z1"), 0x01);  // so does a character that is none

  std::vector<std::string> items;
  wa::FormData::SplitList("a,,0x41,", items);
  EXPECT_EQ(items, (std::vector<std::string>{"a", "", "A", ""}));

  const struct {
    const char *in;
    std::vector<int64_t> out;
  } numbers[] = {
      {"5,abc,0,,7", {5, 0, 7}},    {"-1", {-1}},      {"", {}},
      {"12abc, 3", {12, 3}},        {"00,x0", {0, 0}}, {"-0", {0}},
      {"4294967294", {4294967294}},
  };
  for (const auto &n : numbers) {
    std::vector<int64_t> got;
    wa::FormData::ParseIntList(n.in, got);
    EXPECT_EQ(got, n.out) << n.in;
  }
}

// A tag that records what it is set to and fails for the value "fail".
class RecordingTag : public wa::VeltraTagAbstract {
 public:
  RecordingTag(const std::string &name, std::vector<std::string> &log)
      : VeltraTagAbstract(name), log_(log) {}
  void Render(std::ostream &, int) override {}
  void SetDataGroup(wa::DataGroup *) override {}
  bool SetValue(const std::string &value, const std::string &row,
                const std::string &context) override {
    log_.push_back(GetName() + "[" + row + "]=" + value + "/" + context);
    return value != "fail";
  }
  bool IsCached() override { return false; }
  void Invalidate() override { log_.push_back(GetName() + " flushed"); }

 private:
  std::vector<std::string> &log_;
};

class FormActions : public ::testing::Test {
 protected:
  void SetUp() override {
    new RecordingTag("tagA", log_);  // the registry owns them
    new RecordingTag("tagB", log_);
  }
  void TearDown() override {
    wa::DeleteAllTags();
    wa::SetCacheEnabled(true);
  }
  std::vector<std::string> log_;
};

TEST_F(FormActions, OneActionPerForm) {
  const std::vector<std::string> FLUSH = {"tagA flushed", "tagB flushed"};
  auto with_flush = [&](std::vector<std::string> sets) {
    sets.insert(sets.end(), FLUSH.begin(), FLUSH.end());
    return sets;
  };
  const struct {
    const char *body;
    bool remote, ok, cache_after;
    std::vector<std::string> log;
  } cases[] = {
      {"CACHE=on", false, true, true, {}},
      {"CACHE=1", false, true, true, {}},
      {"CACHE=OfF", false, true, false, FLUSH},
      {"CACHE=0", false, true, false, FLUSH},
      {"CACHE=yes", false, false, true, {}},
      {"CACHE=01", false, false, true, {}},
      // CACHE comes first, whatever else the form holds.
      {"SNMPSET=1&tagA=x&CACHE=ON", false, true, true, {}},
      {"SNMPSET=1&tagB=0x4142&tagA=0x410x42&other=z", false, true, true,
       with_flush({"tagA[]=AB/ctx", "tagB[]=0x4142/ctx"})},
      {"SNMPSET=&tagA=x", false, false, true, {}},  // an empty action is no action
      {"SNMPSET=1&tagA=fail&tagB=y", false, false, true,
       with_flush({"tagA[]=fail/ctx", "tagB[]=y/ctx"})},
      {"SNMPSET=1&tagA=a&tagA=b&tagB=", false, true, true, with_flush({"tagA[]=a/ctx"})},
      {"SNMPSET=1", false, true, true, FLUSH},
      {"TABLESET=1&INDEX=1,2&tagA=a,0x41&tagB=x,y,z", false, false, true,
       with_flush({"tagA[1]=a/ctx", "tagA[2]=A/ctx"})},
      {"TABLESET=1&INDEX=0x31,,3&tagB=,b,", false, true, true,
       with_flush({"tagB[1]=/ctx", "tagB[]=b/ctx", "tagB[3]=/ctx"})},
      {"TABLESET=1&INDEX=1&tagA=fail", false, false, true, with_flush({"tagA[1]=fail/ctx"})},
      {"TABLESET=1&tagA=a", false, false, true, {}},
      {"TABLESET=1&SNMPSET=1&INDEX=4&tagA=a", false, true, true, with_flush({"tagA[]=a/ctx"})},
      // Disk-space thresholds are written for the host itself only.
      {"DISKSPACE=1&INDEX=1&WARNING=80&CRITICAL=90", true, false, true, {}},
      {"DISKSPACE=1&WARNING=80&CRITICAL=90", false, false, true, {}},
      {"tagA=1", false, false, true, {}},
      {"", false, false, true, {}},
  };
  for (const auto &c : cases) {
    log_.clear();
    wa::SetCacheEnabled(true);
    wa::FormData form(c.body);
    EXPECT_EQ(form.Process(c.remote, nullptr, "ctx"), c.ok) << c.body;
    EXPECT_EQ(wa::IsCacheEnabled(), c.cache_after) << c.body;
    EXPECT_EQ(log_, c.log) << c.body;
  }
}

// SNMPSET through the tags of the real data files to the real road.
class FormRoad : public ::testing::Test {
 protected:
  watest::AgentRoad agent_{nullptr};
  bool post(const std::string &body) {
    return wa::FormData(body).Process(false, agent_.session(), "");
  }
};

TEST_F(FormRoad, SnmpSetRoundTripsAndRefusals) {
  const std::string SYS_CONTACT = ".1.3.6.1.2.1.1.4.0";
  const std::string SYSTEM_ROLE = ".1.3.6.1.4.1.94761.11.2.2.6.0";
  wa::DataGroup *defaults = wa::DataGroup::Find("Default");
  ASSERT_NE(defaults, nullptr);

  // sysContact lies in the group Default, which starts without the write right.
  const std::string before = agent_.get(SYS_CONTACT);
  EXPECT_FALSE(post("SNMPSET=1&sysContact=nobody"));
  EXPECT_EQ(agent_.get(SYS_CONTACT), before);

  auto render = [](const std::string &tag) {
    std::ostringstream out;
    wa::FindTag(tag)->Render(out, wa::TAG_MODE_NORMAL);
    return out.str();
  };
  EXPECT_EQ(render("sysContact"), before);  // now cached

  defaults->SetWriteLevel(3);
  EXPECT_TRUE(post("SNMPSET=1&sysContact=ops+desk%40example"));
  EXPECT_EQ(agent_.get(SYS_CONTACT), "ops desk@example");
  // The page reads the new value: the form flushed the cached one.
  EXPECT_EQ(render("sysContact"), "ops desk@example");

  // Too long for a SET: refused before it leaves, and nothing changes.
  EXPECT_FALSE(post("SNMPSET=1&sysContact=" + std::string(300, 'x')));
  EXPECT_EQ(agent_.get(SYS_CONTACT), "ops desk@example");

  // The host agent's system role, through the peer manager.
  EXPECT_TRUE(post("SNMPSET=1&vltHoSystemRole=web+front"));
  EXPECT_EQ(agent_.get(SYSTEM_ROLE), "web front");
  EXPECT_EQ(render("vltHoSystemRole"), "web front");
  wa::DataGroup::Find("Host")->SetWriteLevel(0);
  EXPECT_FALSE(post("SNMPSET=1&vltHoSystemRole=other"));
  EXPECT_EQ(agent_.get(SYSTEM_ROLE), "web front");
}

}  // namespace
