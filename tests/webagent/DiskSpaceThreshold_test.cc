// Disk-space thresholds posted as DISKSPACE forms, on the real road to the alarm agent that owns
// the alarm table: the rows are read back with the stock client's walks. Rows of other managers
// that watch the same file system are never touched.
#include "webagent/DiskSpaceThreshold.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/webagent/agent_road.h"
#include "tests/webagent/fake_server.h"
#include "webagent/DataGroup.h"
#include "webagent/FormData.h"
#include "webagent/PageRoad.h"

namespace {

using watest::alarm_column;
using watest::hex_text;

const std::string USED = watest::FILESYS + ".5.";  // vltHoFileSysPercentSpaceUsed

// Rows 7 and 8 of other managers watch file system 0's space as a warning row of ours would:
// one owned by "admin", one by our owner text less its last letter.
std::string foreign_state(int next) {
  const std::string watched = USED.substr(1) + "0";
  return "next " + std::to_string(next) + "\n" + "row 7 300 " + watched + " 4 1 80 78 2 " +
         hex_text("admin") + " 1 4 -\n" + "row 8 300 " + watched + " 4 1 80 78 2 " +
         hex_text("Orvanta Web Agen") + " 1 4 -\n";
}

// Every column of every row but the blank, by row index.
using Rows = std::map<std::string, std::vector<std::string>>;

class DiskSpaceRoad : public ::testing::Test {
 protected:
  DiskSpaceRoad() : state_(foreign_state(20)), agent_(state_.c_str()) {}

  bool post(const std::string &body) {
    return wa::FormData(body).Process(false, agent_.session(), "");
  }
  Rows rows() {
    Rows rows;
    for (int c = watest::A_INDEX; c <= watest::A_DESCRIPTION; ++c)
      for (const auto &[row, value] : agent_.walk(alarm_column(c))) rows[row].push_back(value);
    std::erase_if(rows, [](const auto &r) { return r.second[watest::A_STATUS - 1] == "4"; });
    return rows;
  }
  // Our rows of one file system, by severity: the row index and its columns.
  std::map<std::string, std::pair<std::string, std::vector<std::string>>> ours(
      const std::string &fs) {
    std::map<std::string, std::pair<std::string, std::vector<std::string>>> out;
    for (const auto &[row, cols] : rows())
      if (cols[watest::A_OWNER - 1] == "Orvanta Web Agent" &&
          cols[watest::A_VARIABLE - 1] == USED + fs)
        out[cols[watest::A_SEVERITY - 1]] = {row, cols};
    return out;
  }
  // The columns a row of ours must hold (Index and Value left out).
  std::vector<std::string> expected(const std::string &fs, const std::string &interval,
                                    const std::string &rising, const std::string &falling,
                                    const std::string &severity) {
    return {interval,
            USED + fs,
            "4",
            "1",
            rising,
            falling,
            "2",
            "Orvanta Web Agent",
            "1",
            severity,
            agent_.get(watest::FILESYS + ".2." + fs) + " disk space"};
  }
  static std::vector<std::string> written(const std::vector<std::string> &cols) {
    std::vector<std::string> w = {cols.begin() + watest::A_INTERVAL - 1, cols.end()};
    w.erase(w.begin() + (watest::A_VALUE - watest::A_INTERVAL));
    return w;
  }
  std::vector<std::string> file_systems() {
    std::vector<std::string> fs;
    for (const auto &[row, value] : agent_.walk(watest::FILESYS + ".1")) fs.push_back(value);
    return fs;
  }

  std::string state_;
  watest::AgentRoad agent_;
};

TEST_F(DiskSpaceRoad, LevelsCreateChangeRefuseAndDeleteRows) {
  std::vector<std::string> fs = file_systems();
  ASSERT_EQ(fs.size(), 2u);
  ASSERT_EQ(fs[0], "0");
  const std::string F = fs[0];
  const Rows foreign = rows();
  ASSERT_EQ(foreign.size(), 2u);

  struct Step {
    const char *what;
    std::string body;
    bool ok;
    // Our rows afterwards: severity -> interval, rising, falling; "unchanged" keeps the last.
    std::map<std::string, std::vector<std::string>> want;
    bool unchanged = false;
  };
  const std::string P = "DISKSPACE=1&INDEX=" + F;
  const Step steps[] = {
      {"create",
       P + "&WARNING=80&CRITICAL=90",
       true,
       {{"4", {"300", "80", "78"}}, {"6", {"300", "90", "88"}}}},
      {"change with resets and an interval",
       P + "&WARNING=70&CRITICAL=85&WARNING_RESET=60&CRITICAL_RESET=84&INTERVAL=600",
       true,
       {{"4", {"600", "70", "60"}}, {"6", {"600", "85", "83"}}}},
      {"an interval over a week",
       P + "&WARNING=70&CRITICAL=85&INTERVAL=700000",
       true,
       {{"4", {"300", "70", "68"}}, {"6", {"300", "85", "83"}}}},
      {"warning too close", P + "&WARNING=88&CRITICAL=90", false, {}, true},
      {"critical above 99", P + "&WARNING=50&CRITICAL=100", false, {}, true},
      {"critical below 3 lets nothing through", P + "&WARNING=0&CRITICAL=2", false, {}, true},
      {"a negative critical", P + "&WARNING=-4294967294&CRITICAL=-1", false, {}, true},
      {"warning 5 deletes the warning row",
       P + "&WARNING=5&CRITICAL=90",
       true,
       {{"6", {"300", "90", "88"}}}},
      {"and again needs nothing", P + "&WARNING=5&CRITICAL=90", true, {{"6", {"300", "90", "88"}}}},
      {"critical 5 deletes the rest", P + "&WARNING=0&CRITICAL=5", true, {}},
      {"negative resets are clamped",
       P + "&WARNING=6&CRITICAL=9&WARNING_RESET=-3&CRITICAL_RESET=-1",
       true,
       {{"4", {"300", "6", "0"}}, {"6", {"300", "9", "0"}}}},
      {"no levels clear the rows", P, true, {}},
  };
  std::map<std::string, std::pair<std::string, std::vector<std::string>>> last;
  for (const Step &s : steps) {
    SCOPED_TRACE(s.what);
    const Rows before = rows();
    EXPECT_EQ(post(s.body), s.ok);
    auto now = ours(F);
    if (s.unchanged) {
      EXPECT_EQ(rows(), before);
      continue;
    }
    ASSERT_EQ(now.size(), s.want.size());
    for (const auto &[severity, levels] : s.want) {
      const auto &[row, cols] = now[severity];
      EXPECT_EQ(written(cols), expected(F, levels[0], levels[1], levels[2], severity));
      // A change keeps the row.
      if (last.count(severity) && s.want.size() == last.size()) {
        EXPECT_EQ(row, last[severity].first);
      }
    }
    last = now;
  }
  // The other managers' rows were never touched.
  Rows after = rows();
  for (const auto &[row, cols] : foreign) EXPECT_EQ(after[row], cols) << row;
  EXPECT_EQ(after.size(), foreign.size());
}

TEST_F(DiskSpaceRoad, IndexListsAndEveryFileSystem) {
  std::vector<std::string> fs = file_systems();
  ASSERT_EQ(fs.size(), 2u);
  const Rows foreign = rows();

  // Two file systems and one pair of levels: the second is skipped without failure.
  EXPECT_TRUE(post("DISKSPACE=1&INDEX=" + fs[0] + "," + fs[1] + "&WARNING=80&CRITICAL=90"));
  EXPECT_EQ(ours(fs[0]).size(), 2u);
  EXPECT_TRUE(ours(fs[1]).empty());
  // One file system and two pairs: the first pair.
  EXPECT_TRUE(post("DISKSPACE=1&INDEX=" + fs[1] + "&WARNING=60,10&CRITICAL=70,20"));
  EXPECT_EQ(written(ours(fs[1])["4"].second), expected(fs[1], "300", "60", "58", "4"));
  EXPECT_EQ(written(ours(fs[1])["6"].second), expected(fs[1], "300", "70", "68", "6"));

  // -1 stands for every file system the host agent lists.
  EXPECT_TRUE(post("DISKSPACE=1&INDEX=-1&WARNING=50&CRITICAL=95"));
  for (const std::string &f : fs) {
    EXPECT_EQ(written(ours(f)["4"].second), expected(f, "300", "50", "48", "4"));
    EXPECT_EQ(written(ours(f)["6"].second), expected(f, "300", "95", "93", "6"));
  }
  EXPECT_EQ(rows().size(), foreign.size() + 4);

  // Without the write right of the alarm table's group nothing changes, whatever the form's
  // STATUS field says.
  wa::DataGroup *group = wa::DataGroup::Find("Threshold");
  ASSERT_NE(group, nullptr);
  group->SetWriteLevel(0);
  Rows before = rows();
  EXPECT_FALSE(post("DISKSPACE=1&INDEX=" + fs[0] + "&WARNING=70&CRITICAL=80&STATUS=ABCD"));
  EXPECT_FALSE(post("DISKSPACE=1&INDEX=-1"));
  EXPECT_EQ(rows(), before);
  group->SetWriteLevel(3);

  EXPECT_TRUE(post("DISKSPACE=1&INDEX=-1"));
  EXPECT_EQ(rows(), foreign);
}

TEST_F(DiskSpaceRoad, ARowWhoseColumnsAreRefusedIsDeletedAgain) {
  const Rows before = rows();
  wa::DiskSpaceThreshold t(agent_.session());
  ASSERT_TRUE(t.IsWritable());
  wa::SnmpOid watched = {1, 3, 6, 1, 4, 1, 94761, 11, 2, 4, 1, 1, 5, 1};  // no other row
  // The alarm agent takes printable descriptions only.
  EXPECT_FALSE(t.CreateAlarm(watched, "bad\x01text", 80, 78, 300, 4, 1, 4, 2));
  EXPECT_EQ(rows(), before);
  // Falling above rising: the row is never made valid, and goes again.
  EXPECT_FALSE(t.CreateAlarm(watched, "fine", 70, 78, 300, 4, 1, 4, 2));
  EXPECT_EQ(rows(), before);
  int32_t index = 0;
  EXPECT_FALSE(t.FindAlarm(watched, 4, 4, index));
  EXPECT_TRUE(t.CreateAlarm(watched, "fine", 80, 78, 300, 4, 1, 4, 2));
  EXPECT_TRUE(t.FindAlarm(watched, 4, 4, index));
  EXPECT_TRUE(t.DeleteAlarm(index));
  EXPECT_EQ(rows(), before);
}

// The thresholds page posted through the page road, with the server's rights per data group.
TEST_F(DiskSpaceRoad, PostedThroughThePageRoad) {
  const std::string image = agent_.road().root().suite() + "/opt/veltra/webagent";
  const std::string page = image + "/webagent/thresholds.tpl";
  const std::string sent_page = image + "/html_data/thresholds.htm";
  const std::string post_error = image + "/webagent/eng/posterr.tpl";
  sbxtest::mkdirs(image + "/html_data");
  const Rows foreign = rows();
  auto post_page = [&](const std::string &body, uint32_t threshold_rights) {
    watest::FakeServer server(page, "POST");
    server.set_body(body);
    server.rights["Threshold"] = threshold_rights;
    EXPECT_EQ(wa::ProcessFile(server.ecb()), 1u) << body;
    auto sent = server.calls_of(wscore::HSE_REQ_SEND_GENERIC_FILE);
    return sent.size() == 1 ? sent[0].text : std::string("no single send");
  };
  const uint32_t READ_WRITE =
      wscore::SECURITY_VALID | wscore::SECURITY_READ | wscore::SECURITY_WRITE;
  const uint32_t READ = wscore::SECURITY_VALID | wscore::SECURITY_READ;

  // As the page's form sends it: the first file system, the interval field filled in.
  EXPECT_EQ(post_page("DISKSPACE=1&INDEX=0&WARNING=80&CRITICAL=90&INTERVAL=300", READ_WRITE),
            sent_page);
  ASSERT_EQ(ours("0").size(), 2u);
  EXPECT_EQ(written(ours("0")["6"].second), expected("0", "300", "90", "88", "6"));
  // The page shows the new rows.
  EXPECT_NE(
      sbxtest::read_file(sent_page).find(agent_.get(watest::FILESYS + ".2.0") + " disk space"),
      std::string::npos);

  const Rows made = rows();
  EXPECT_EQ(post_page("DISKSPACE=1&INDEX=0&WARNING=88&CRITICAL=90&INTERVAL=300", READ_WRITE),
            post_error);
  EXPECT_EQ(post_page("DISKSPACE=1&INDEX=0&WARNING=&CRITICAL=&INTERVAL=300", READ), post_error);
  EXPECT_EQ(rows(), made);

  // Both levels left empty remove the file system's rows.
  EXPECT_EQ(post_page("DISKSPACE=1&INDEX=0&WARNING=&CRITICAL=&INTERVAL=300", READ_WRITE),
            sent_page);
  EXPECT_EQ(rows(), foreign);
}

// A host agent that lists no file system leaves nothing to do for "every file system".
TEST(DiskSpaceThresholds, EveryFileSystemOfNoneFails) {
  watest::AgentRoad agent("", false);  // an empty alarm table
  ASSERT_TRUE(agent.walk(watest::FILESYS + ".1").empty());
  wa::DiskSpaceThreshold t(agent.session());
  ASSERT_TRUE(t.IsWritable());
  EXPECT_FALSE(t.SetThresholds(wa::ALL_FILE_SYSTEMS, 80, 90, 0, 0, 0));
  EXPECT_FALSE(t.ClearThresholds(wa::ALL_FILE_SYSTEMS));
}

}  // namespace
