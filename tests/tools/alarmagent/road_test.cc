// The alarm agent on the real road (snmpd with the module, the peer manager, the agent under a
// private root), driven with the stock clients as a manager would: the row life cycle, the
// checks of every column, and the rows across the agent's restart.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/paths.h"
#include "tests/support/alarm_rows.h"
#include "tests/support/suite_road.h"

namespace {

using sbxtest::ClientResult;

const std::string ME = ".1.3.6.1.4.1.94761.10";
// The index of the blank row, the one the next creation takes: 1 at first, 2 once row 1 is
// created.
const std::string NEXT = ME + ".2.2.1.0";
const std::string FS_USED_2 = ".1.3.6.1.4.1.94761.11.2.4.1.1.5.2";

// The column c of row n.
std::string col(int c, int n) {
  // For example, col(STATUS, 3) is ME + ".2.2.2.1.11.3": the column number comes before the row
  // index.
  return ME + ".2.2.2.1." + std::to_string(c) + "." + std::to_string(n);
}
// The values are the column numbers within the OID, counted from INDEX = 1, so STATUS is 11 and
// DESCRIPTION 13. A name inserted in the middle would make the later ones address other columns.
enum {
  INDEX = 1,
  INTERVAL,
  VARIABLE,
  SAMPLE_TYPE,
  VALUE,
  STARTUP,
  RISING,
  FALLING,
  PERMANENCE,
  OWNER,
  STATUS,
  SEVERITY,
  DESCRIPTION
};

// Reads the agent's file straight from disk, past SNMP, so that a test can see whether a refused
// request left a trace.
std::string registry(const std::string &name) {
  return sbxtest::read_file(rt::suite_path(rt::REGISTRY_ROOT) + "/" + name);
}

// The ten columns a manager writes into a reserved row, as one request.
std::vector<std::string> row_values(int n, const std::string &rising, const std::string &falling) {
  // Triples of OID, type letter and value, as snmpset takes them. INDEX and VALUE are left out
  // because they are read-only, and STATUS because it is set on its own to move the row from one
  // state to the next.
  return {col(INTERVAL, n),    "i", "300",  col(VARIABLE, n),    "o", FS_USED_2,
          col(SAMPLE_TYPE, n), "i", "4",    col(STARTUP, n),     "i", "1",
          col(RISING, n),      "i", rising, col(FALLING, n),     "i", falling,
          col(PERMANENCE, n),  "i", "2",    col(OWNER, n),       "s", "Orvanta Web Agent",
          col(SEVERITY, n),    "i", "4",    col(DESCRIPTION, n), "s", "/home disk space"};
}

class AlarmRoad : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  // Starts the agent and waits for its registration (one more connect line of the peer).
  void start() {
    // The peer's log keeps the lines of earlier starts in the same test, so a match alone would
    // prove nothing on a restart: with one line there already, the wait is for a second.
    const std::size_t connects = count_connects();
    agent_ = road_.start_agent("sbxalarmagent", {"-p", "1"});
    ASSERT_TRUE(sbxtest::eventually([&] { return count_connects() > connects; }, 10000))
        << road_.peer().log();
    // The connect line shows only that the peer has met the agent; this GET must travel the whole
    // way through snmpd and back before a test begins.
    ASSERT_TRUE(road_.answers(NEXT));
  }
  std::size_t count_connects() {
    const std::string log = road_.peer().log();
    std::size_t n = 0;
    for (std::size_t at = log.find("Connect agent:"); at != std::string::npos;
         at = log.find("Connect agent:", at + 1))
      ++n;
    return n;
  }
  // False covers every failure of the client, a refusal by the agent as well as a request that got
  // no answer. The write community is needed here, while get() uses the read-only one.
  bool set(const std::vector<std::string> &args) {
    ClientResult r = road_.run("snmpset", "2c", args, 10, true);
    return r.status == 0 && r.out.find("Error") == std::string::npos;
  }
  std::string get(const std::string &oid) { return road_.run("snmpget", "2c", {oid}).out; }
  // The value text of a GET ("INTEGER: 4"), or the client's whole answer when there is none.
  std::string value(const std::string &oid) {
    std::string out = get(oid);
    std::size_t at = out.find(" = ");
    if (at == std::string::npos) return out;
    // Skips the three characters of " = ", so an answer ending in " = INTEGER: 2" and a newline
    // becomes "INTEGER: 2".
    std::string v = out.substr(at + 3);
    if (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
  }
  // Declared before agent_ and so destroyed after it: the agent is killed while its root
  // directory, snmpd and the peer still exist.
  sbxtest::SuiteRoad road_;
  std::unique_ptr<sbxtest::Daemon> agent_;
};

// The steps form one story on one agent, each starting from the state the one before it left, so
// they cannot be reordered or dropped singly. Status 1 makes a row valid, 2 creates it, 4 deletes
// it and 5 opens a valid row for changes; read back, 4 marks the blank.
TEST_F(AlarmRoad, RowLifeCycleAndRefusals) {
  // Each step is one snmpset; a refused one must leave the row's file and the state file as
  // they were. `then` is checked after the step: OID and the value text it must show.
  struct Step {
    const char *what;
    // Triples as for snmpset. The last arc of the first OID names the row whose file is watched,
    // so a step should address one row only.
    std::vector<std::string> args;
    bool ok;
    std::vector<std::pair<std::string, std::string>> then = {};
  };
  // The clients load no MIB files, so integers are printed as bare numbers without labels.
  const std::string I = "INTEGER: ";
  const Step steps[] = {
      {"the blank takes no column",
       {col(INTERVAL, 1), "i", "300"},
       false,
       {{NEXT, I + "1"},
        {col(INDEX, 1), I + "1"},
        {col(STATUS, 1), I + "4"},
        {col(VARIABLE, 1), "OID: .0.0"}}},
      {"the blank is not made valid", {col(STATUS, 1), "i", "1"}, false},
      {"the blank is not modified", {col(STATUS, 1), "i", "5"}, false},
      {"the blank is not deleted", {col(STATUS, 1), "i", "4"}, false},
      {"no such status", {col(STATUS, 1), "i", "3"}, false},
      {"no such status", {col(STATUS, 1), "i", "0"}, false},
      {"status is a number", {col(STATUS, 1), "s", "2"}, false},
      {"create",
       {col(STATUS, 1), "i", "2"},
       true,
       {{col(STATUS, 1), I + "2"}, {NEXT, I + "2"}, {col(STATUS, 2), I + "4"}}},
      {"a row is created once", {col(STATUS, 1), "i", "2"}, false, {{NEXT, I + "2"}}},
      {"an incomplete row is not made valid", {col(STATUS, 1), "i", "1"}, false},
      {"interval 0", {col(INTERVAL, 1), "i", "0"}, false},
      {"interval above a week", {col(INTERVAL, 1), "i", "604801"}, false},
      {"sample type 0", {col(SAMPLE_TYPE, 1), "i", "0"}, false},
      {"sample type 5", {col(SAMPLE_TYPE, 1), "i", "5"}, false},
      {"startup alarm 4", {col(STARTUP, 1), "i", "4"}, false},
      {"permanence 3", {col(PERMANENCE, 1), "i", "3"}, false},
      {"severity 0", {col(SEVERITY, 1), "i", "0"}, false},
      {"severity 8", {col(SEVERITY, 1), "i", "8"}, false},
      {"an owner with a control character", {col(OWNER, 1), "x", "41094142"}, false},
      {"an owner of 128 characters", {col(OWNER, 1), "s", std::string(128, 'o')}, false},
      {"a description of 256 characters", {col(DESCRIPTION, 1), "s", std::string(256, 'd')}, false},
      {"a variable is an OID", {col(VARIABLE, 1), "s", FS_USED_2}, false},
      {"the index is read-only", {col(INDEX, 1), "i", "7"}, false},
      {"the value is read-only", {col(VALUE, 1), "i", "7"}, false},
      {"the next index is read-only", {NEXT, "i", "9"}, false},
      {"the ten columns in one request",
       row_values(1, "80", "78"),
       true,
       {{col(INTERVAL, 1), I + "300"},
        {col(VARIABLE, 1), "OID: " + FS_USED_2},
        {col(SAMPLE_TYPE, 1), I + "4"},
        {col(VALUE, 1), I + "0"},
        {col(STARTUP, 1), I + "1"},
        {col(RISING, 1), I + "80"},
        {col(FALLING, 1), I + "78"},
        {col(PERMANENCE, 1), I + "2"},
        {col(OWNER, 1), "STRING: \"Orvanta Web Agent\""},
        {col(SEVERITY, 1), I + "4"},
        {col(DESCRIPTION, 1), "STRING: \"/home disk space\""},
        {col(STATUS, 1), I + "2"}}},
      {"a falling level above the rising one", {col(FALLING, 1), "i", "81"}, true},
      {"is not made valid", {col(STATUS, 1), "i", "1"}, false, {{col(STATUS, 1), I + "2"}}},
      {"mended", {col(FALLING, 1), "i", "78"}, true},
      {"valid", {col(STATUS, 1), "i", "1"}, true, {{col(STATUS, 1), I + "1"}}},
      {"valid again changes nothing", {col(STATUS, 1), "i", "1"}, true},
      {"a valid row takes no column",
       {col(RISING, 1), "i", "85"},
       false,
       {{col(RISING, 1), I + "80"}}},
      {"a valid row is not created", {col(STATUS, 1), "i", "2"}, false},
      {"modify", {col(STATUS, 1), "i", "5"}, true, {{col(STATUS, 1), I + "5"}}},
      {"the falling level first", {col(FALLING, 1), "i", "83"}, true},
      {"then the rising one", {col(RISING, 1), "i", "85"}, true},
      {"and the interval", {col(INTERVAL, 1), "i", "600"}, true},
      {"valid with the new levels",
       {col(STATUS, 1), "i", "1"},
       true,
       {{col(RISING, 1), I + "85"},
        {col(FALLING, 1), I + "83"},
        {col(INTERVAL, 1), I + "600"},
        {col(STATUS, 1), I + "1"}}},
      {"a second row", {col(STATUS, 2), "i", "2"}, true, {{NEXT, I + "3"}}},
      {"its columns", row_values(2, "90", "88"), true},
      {"deleted while under creation",
       {col(STATUS, 2), "i", "4"},
       true,
       {{col(STATUS, 2), "No Such Instance"}, {NEXT, I + "3"}, {col(STATUS, 3), I + "4"}}},
      {"modify before delete", {col(STATUS, 1), "i", "5"}, true},
      {"delete",
       {col(STATUS, 1), "i", "4"},
       true,
       {{col(STATUS, 1), "No Such Instance"}, {col(INDEX, 1), "No Such Instance"}}},
      {"a deleted row is gone", {col(STATUS, 1), "i", "1"}, false},
  };
  const std::string state = "vltmealarms.dat";
  for (const Step &s : steps) {
    SCOPED_TRACE(s.what);
    // The text after the last dot is the row index: a first OID ending in ".11.2" gives
    // "threshold/entry.2".
    const std::string row = "threshold/entry." + s.args[0].substr(s.args[0].rfind('.') + 1);
    // Both files are read before the request, so that a refusal can be held against their exact
    // former bytes.
    const std::string before = registry(row), state_before = registry(state);
    EXPECT_EQ(set(s.args), s.ok);
    // A granted step may rewrite the files, so it is judged by its `then` list alone.
    if (!s.ok) {
      EXPECT_EQ(registry(row), before);
      EXPECT_EQ(registry(state), state_before);
    }
    // The text is sought within the client's whole answer, so it can be a value or "No Such
    // Instance" for a deleted row.
    for (const auto &[oid, expect] : s.then)
      EXPECT_NE(get(oid).find(expect), std::string::npos) << oid << ": " << get(oid);
  }
  // Nothing but the blank at index 3 is left, in the walk and in the state file.
  ClientResult walk = road_.run("snmpwalk", "2c", {ME + ".2.2.2.1.1"});
  // Rows 1 and 2 were both created and deleted, yet their numbers are not given out again. The
  // walk shows the blank as row 3, while the state file holds no row line for it, only the next
  // index.
  EXPECT_EQ(walk.out, ME + ".2.2.2.1.1.3 = INTEGER: 3\n");
  EXPECT_EQ(registry(state), "next 3\n");
  EXPECT_TRUE(agent_->running());
}

// Row 1 is left valid and row 2 under creation, so that both states have to survive the restart,
// along with the next index.
TEST_F(AlarmRoad, RowsAndTheNextIndexOutliveARestart) {
  ASSERT_TRUE(set({col(STATUS, 1), "i", "2"}));
  ASSERT_TRUE(set(row_values(1, "80", "78")));
  ASSERT_TRUE(set({col(STATUS, 1), "i", "1"}));
  ASSERT_TRUE(set({col(STATUS, 2), "i", "2"}));  // left under creation
  ASSERT_TRUE(set({col(OWNER, 2), "s", "ops"}));
  // The text of the whole subtree serves as the yardstick: the restarted agent must give the same
  // answer byte for byte.
  ClientResult before = road_.run("snmpwalk", "2c", {ME});
  ASSERT_EQ(before.status, 0);

  ASSERT_TRUE(agent_->stop(SIGTERM));
  // An orderly stop removes the row files, so the rows seen after the restart must come from what
  // the agent keeps outside this directory.
  EXPECT_FALSE(sbxtest::file_exists(rt::suite_path(rt::REGISTRY_ROOT) + "/threshold"));
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(road_.run("snmpwalk", "2c", {ME}).out, before.out);
  // Indexes 1 and 2 are in use, so the blank is row 3, and status 4 is how it reads.
  EXPECT_EQ(value(NEXT), "INTEGER: 3");
  EXPECT_EQ(value(col(STATUS, 3)), "INTEGER: 4");
  // The restarted agent owns the rows: they go on through their life cycle.
  EXPECT_TRUE(set({col(STATUS, 1), "i", "4"}));
  // Creating the blank shows that numbering goes on from the restored index: row 3 is taken and
  // next becomes 4.
  EXPECT_TRUE(set({col(STATUS, 3), "i", "2"}));
  EXPECT_EQ(value(NEXT), "INTEGER: 4");
}

TEST_F(AlarmRoad, StateFileLinesThatDoNotFitAreSkipped) {
  // The agent must be down while the file is replaced, as it reads the file on its start and
  // writes it on changes.
  agent_->stop(SIGTERM);
  // Only the first line for row 5 fits. The others each break one rule or are cut short, and must
  // neither stop the start nor leave a row behind.
  sbxtest::write_alarm_state(
      "next 2\n"
      "row 5 60 1.3.6.1.2.1.1.3.0 1 1 10 5 1 - 1 3 -\n"
      "row 6 60 not.an.oid 1 1 10 5 1 - 1 3 -\n"            // variable
      "row 7 60 1.3.6.1.2.1.1.3.0 1 1 10 5 1 0009 1 3 -\n"  // a control character
      "row 8 60 1.3.6.1.2.1.1.3.0 1 1 10 5 1 - 9 3 -\n"     // status
      "row 5 60 1.3.6.1.2.1.1.3.0 1 1 10 5 1 - 1 3 -\n"     // twice
      "row 9 60\n"
      "garbage\n");
  ASSERT_NO_FATAL_FAILURE(start());
  ClientResult walk = road_.run("snmpwalk", "2c", {ME + ".2.2.2.1.1"});
  // Row 5 is the one row kept and 6 is the blank. The "next 2" of the file is too low for a kept
  // row 5, so next is raised to 5 + 1 = 6, a number that is free because its own line was skipped.
  EXPECT_EQ(walk.out, ME + ".2.2.2.1.1.5 = INTEGER: 5\n" + ME + ".2.2.2.1.1.6 = INTEGER: 6\n");
  EXPECT_EQ(value(NEXT), "INTEGER: 6");
  EXPECT_EQ(value(col(STATUS, 6)), "INTEGER: 4");
}

// The request is valid in itself and fails only because the state cannot be stored, so the row in
// memory and its file must both go back to what they were.
TEST_F(AlarmRoad, AChangeThatCannotBeKeptIsRefusedAndUndone) {
  ASSERT_TRUE(set({col(STATUS, 1), "i", "2"}));
  // A directory where the state file goes: the new state cannot be renamed into place.
  const std::string state = rt::suite_path(rt::REGISTRY_ROOT) + "/vltmealarms.dat";
  // The creation above must have written the state file already, or there would be nothing to
  // unlink.
  ASSERT_EQ(unlink(state.c_str()), 0);
  ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
  const std::string before = registry("threshold/entry.1");
  EXPECT_FALSE(set({col(INTERVAL, 1), "i", "300"}));
  // A row just created has interval 0, the value from before the refused change.
  EXPECT_EQ(value(col(INTERVAL, 1)), "INTEGER: 0");
  EXPECT_EQ(registry("threshold/entry.1"), before);
  // rmdir takes only an empty directory, so this also shows that the failed attempt left nothing
  // inside.
  ASSERT_EQ(rmdir(state.c_str()), 0);
  // The same request passes once the obstacle is gone, so the undo has left the row open to
  // changes.
  EXPECT_TRUE(set({col(INTERVAL, 1), "i", "300"}));
  // The index is followed by the interval; the closing space keeps a longer number such as 3000
  // from matching.
  EXPECT_NE(registry("vltmealarms.dat").find("row 1 300 "), std::string::npos);
}

// A value too low and one too high are refused before 2 is accepted and read back, so the final
// check also shows that a refusal does not block later writes.
TEST_F(AlarmRoad, PollFrequencyIsChecked) {
  const std::string poll = ME + ".2.1.4.1.0";
  EXPECT_EQ(value(poll), "INTEGER: 1");
  EXPECT_FALSE(set({poll, "i", "0"}));
  EXPECT_FALSE(set({poll, "i", "3601"}));
  EXPECT_TRUE(set({poll, "i", "2"}));
  EXPECT_EQ(value(poll), "INTEGER: 2");
}

}  // namespace
