/*
 * Loads named groups, with their read and write levels, from files in a temporary directory, and
 * checks the registry that holds them. The fixture writes the files and supplies a tag callback; a
 * DataGroupLoader carries both into DataGroup::LoadAll, after which the tests compare the registry
 * and the recorded memberships. Groups and components live in process-wide state, so the fixture
 * empties both around each test. Constructing a loader already touches the registry, because it
 * creates or updates the Default group before LoadAll runs.
 */
#include "webagent/DataGroup.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "webagent/Component.h"
#include "webagent/DataGroupLoader.h"
#include "webagent/StartupLog.h"

namespace {

class DataGroups : public testing::Test {
 protected:
  // Clearing here as well as in TearDown matters because the first definition of a name wins: a
  // leftover group would hide the one a test writes.
  void SetUp() override {
    wa::DataGroup::DeleteAll();
    wa::Component::DeleteAll();
    // The trailing slash is needed, since file names are appended directly; write() must keep
    // naming this same directory.
    dir_ = root_.suite() + "/webagent/";
    sbxtest::mkdirs(dir_ + "sysgen");
    wa::SetStartupLogPath(root_.suite());
  }
  void TearDown() override {
    wa::DataGroup::DeleteAll();
    wa::Component::DeleteAll();
  }
  void write(const std::string &rel, const std::string &text) {
    root_.write("suite/webagent/" + rel, text);
  }
  // A binder that knows a few tags and records which group each ended in.
  wa::DataGroupLoader::TagBinder binder() {
    return [this](const std::string &tag, wa::DataGroup &g) {
      static const std::set<std::string> known = {"sysName", "diskTable", "ifTable", "cpuTable",
                                                  "read"};
      // Assignment overwrites, so a tag bound twice keeps the later group. "read" is a known tag
      // so that a level key wrongly passed on as a member would show up in the map.
      if (known.count(tag) != 0) member_of_[tag] = g.GetName();
    };
  }
  static std::vector<std::string> names() {
    std::vector<std::string> out;
    // Next() looks up by name, not by position, and gives null after the last name, which ends the
    // walk.
    for (wa::DataGroup *g = wa::DataGroup::First(); g != nullptr;
         g = wa::DataGroup::Next(g->GetName())) {
      out.push_back(g->GetName());
    }
    return out;
  }
  sbxtest::TempRoot root_;
  std::string dir_;
  std::map<std::string, std::string> member_of_;
};

TEST_F(DataGroups, LoadOrderFirstDefinitionWinsAndMembers) {
  // The lone "=" has an empty key and yields no group, while "Storage=value ignored" still lists
  // Storage.
  write("webagent.ini",
        "[Groups]\n"
        "Default\n"
        "Storage=value ignored\n"
        "=\n"
        "Net\n"
        "Both\n"
        "\n"
        "[Default]\n"
        "read=3\n"
        "ifTable\n"  // not read: Default is made by the loader
        "[Storage]\n"
        "read=7\n"
        "write=abc\n"
        "diskTable\n"
        "sysName=x\n"
        "unknownTag\n"
        "[Net]\n"
        "read=1\n"
        "write=4\n"
        "sysName=\n"
        "[Both]\n"
        "read=4\n");
  // Storage is already defined by webagent.ini, so its read=0 and its cpuTable line here are
  // dropped. Cpu is new, and its bare "read" line sets no member and leaves the level at 4.
  write("vlcpu.ini",
        "[AgentConfiguration]\nName=Cpu\n"
        "[Groups]\nStorage\nCpu\nLater\n"
        "[Storage]\nread=0\ncpuTable\n"
        "[Cpu]\nread=4\nwrite=2\ncpuTable\nread\n"
        "[Later]\nread=1\n");
  // Net exists by now, so ifTable is never bound. Extra is new and takes cpuTable over from Cpu,
  // which is why the map ends with Extra.
  write("extra.dgp",
        "[Groups]\nNet\nExtra\nLater\n"
        "[Net]\nread=0\nifTable\n"
        "[Extra]\ncpuTable\n"
        "[Later]\nread=3\n");
  write("other.txt", "[Groups]\nNever\n");
  wa::Component::LoadAll(dir_);
  wa::DataGroupLoader loader(dir_, binder());
  wa::DataGroup::LoadAll(loader);

  EXPECT_EQ(names(), (std::vector<std::string>{"Both", "Cpu", "Default", "Extra", "Later", "Net",
                                               "Storage"}));
  struct Case {
    const char *group;
    int read, write;
  } cases[] = {
      {"Default", 3, 0},                 // the loader's, from webagent.ini's [Default]
      {"Storage", 2, 0},                 // 7 is out of range; abc counts as 0
      {"Net", 1, 4},                     // the .dgp file's second definition is ignored
      {"Both", 4, 0},    {"Cpu", 4, 2},  // from the component's file
      {"Later", 1, 0},                   // the component's file comes before the .dgp files
      {"Extra", 2, 0},                   // no levels: read 2, write 0
  };
  for (const auto &c : cases) {
    wa::DataGroup *g = wa::DataGroup::Find(c.group);
    ASSERT_NE(g, nullptr) << c.group;
    EXPECT_EQ(g->GetReadLevel(), c.read) << c.group;
    EXPECT_EQ(g->GetWriteLevel(), c.write) << c.group;
  }
  // Members: keys without a value only, the level keys excepted; the group read last wins.
  EXPECT_EQ(member_of_, (std::map<std::string, std::string>{
                            {"diskTable", "Storage"}, {"sysName", "Net"}, {"cpuTable", "Extra"}}));
  EXPECT_FALSE(wa::DataGroup::Exists("Never"));
}

TEST_F(DataGroups, DefaultGroupAndMissingFiles) {
  // With no webagent.ini present the constructor alone makes Default, at read 2 and write 0.
  wa::DataGroupLoader loader(dir_, binder());
  wa::DataGroup *d = wa::DataGroup::Find("Default");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetReadLevel(), 2);
  EXPECT_EQ(d->GetWriteLevel(), 0);
  wa::DataGroup::LoadAll(loader);  // no files at all
  EXPECT_EQ(wa::DataGroup::Count(), 1u);

  // A second loader keeps the one Default group and gives it the file's levels.
  write("webagent.ini", "[Default]\nread=4\nwrite=3\n");
  // The group is updated in place, so the pointer d taken earlier stays usable and shows the new
  // levels.
  wa::DataGroupLoader again(dir_);
  EXPECT_EQ(wa::DataGroup::Find("Default"), d);
  EXPECT_EQ(d->GetReadLevel(), 4);
  EXPECT_EQ(d->GetWriteLevel(), 3);

  // Member lines are ignored without a binder.
  write("x.dgp", "[Groups]\nX\n[X]\nsysName\n");
  wa::DataGroup::LoadAll(again);
  EXPECT_TRUE(wa::DataGroup::Exists("X"));
}

TEST_F(DataGroups, LevelsAndRegistry) {
  struct Case {
    int read, write;
    bool can_read, can_write;
  } cases[] = {
      {0, 0, false, false},
      {1, 0, true, false},
      {0, 1, false, true},
      {4, 4, true, true},
  };
  // Create makes G on the first pass and returns the same object later, so the setters must supply
  // the levels. Level 0 denies and 1 already grants, separately for reading and writing.
  for (const auto &c : cases) {
    wa::DataGroup *g = wa::DataGroup::Create("G", 2, 2);
    g->SetReadLevel(c.read);
    g->SetWriteLevel(c.write);
    EXPECT_EQ(g->CanRead(), c.can_read);
    EXPECT_EQ(g->CanWrite(), c.can_write);
  }
  wa::DataGroup *g = wa::DataGroup::Find("G");
  // G enters with 4 and 4 from the last case. Bad values are ignored, not clamped: clamping -1
  // would have left 0.
  for (int bad : {5, -1, 100}) {
    g->SetReadLevel(bad);
    g->SetWriteLevel(bad);
  }
  EXPECT_EQ(g->GetReadLevel(), 4);
  EXPECT_EQ(g->GetWriteLevel(), 4);

  // Creating an existing name returns the group as it is.
  EXPECT_EQ(wa::DataGroup::Create("G", 0, 0), g);
  EXPECT_EQ(g->GetReadLevel(), 4);

  // Names in byte order: upper case before lower case.
  wa::DataGroup::Create("alpha", 1, 1);
  wa::DataGroup::Create("Zulu", 1, 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"G", "Zulu", "alpha"}));
  EXPECT_EQ(wa::DataGroup::Next("alpha"), nullptr);
  EXPECT_EQ(wa::DataGroup::Next("unknown"), nullptr);
  EXPECT_EQ(wa::DataGroup::Find("g"), nullptr);
  wa::DataGroup::DeleteAll();
  EXPECT_EQ(wa::DataGroup::Count(), 0u);
  EXPECT_EQ(wa::DataGroup::First(), nullptr);
}

TEST_F(DataGroups, ReadLevelsTable) {
  // An out-of-range number falls back to the default (read 7 gives 2, write 5 gives 0), but text
  // without a number counts as 0, which is in range. Keys match in either case, and "4x" gives 4.
  write("levels.ini",
        "[A]\nread=7\nwrite=1\n"
        "[B]\nread=abc\nwrite=\n"
        "[C]\nREAD=3\nWrite=4x\n"
        "[D]\nread=-1\nwrite=5\n");
  struct Case {
    const char *section;
    int read, write;
  } cases[] = {
      {"A", 2, 1}, {"B", 0, 0}, {"C", 3, 4}, {"D", 2, 0}, {"Missing", 2, 0},
  };
  for (const auto &c : cases) {
    // Starting from -9, which is no valid level, shows that both outputs are set even when the
    // section is missing.
    int r = -9, w = -9;
    wa::DataGroup::ReadLevels(dir_ + "levels.ini", c.section, r, w);
    EXPECT_EQ(r, c.read) << c.section;
    EXPECT_EQ(w, c.write) << c.section;
  }
  int r = -9, w = -9;
  wa::DataGroup::ReadLevels(dir_ + "none.ini", "A", r, w);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(w, 0);
}

}  // namespace
