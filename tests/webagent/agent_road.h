// An in-process web agent data set (InitializeData over the project's data files) on the whole
// SNMP road: a private snmpd with the router module, the peer manager, the host agent with two
// file systems and, when asked, the alarm agent that owns the alarm table. The agent's session
// uses the read-write community, as the page road's does on a host whose snmpd.conf grants one.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/alarm_rows.h"
#include "tests/support/suite_road.h"
#include "tests/webagent/agent_data.h"
#include "tests/webagent/walk_rows.h"
#include "webagent/MgmtDataAbstract.h"
#include "webagent/SNMPSession.h"

namespace watest {

inline const std::string FILESYS = ".1.3.6.1.4.1.94761.11.2.4.1.1";  // vltHoFileSysEntry
inline const std::string ALARM = ".1.3.6.1.4.1.94761.10.2.2";        // vltMeAlarm

// Columns of the alarm table, as vltMeAlarmEntry numbers them.
enum AlarmColumn {
  A_INDEX = 1,
  A_INTERVAL,
  A_VARIABLE,
  A_SAMPLE_TYPE,
  A_VALUE,
  A_STARTUP,
  A_RISING,
  A_FALLING,
  A_PERMANENCE,
  A_OWNER,
  A_STATUS,
  A_SEVERITY,
  A_DESCRIPTION
};

inline std::string alarm_column(int c) { return ALARM + ".2.1." + std::to_string(c); }

// A text as the alarm agent's state file writes it.
inline std::string hex_text(const std::string &text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? "-" : out;
}

class AgentRoad {
 public:
  // alarm_state: the alarm agent's state file at its start; no alarm agent when null. Without
  // file_systems the host agent's mount table is empty.
  explicit AgentRoad(const char *alarm_state, bool file_systems = true) {
    road_.root().write("host/etc/mtab",
                       file_systems ? "rootfs / ext4 rw 0 0\ntmpfs /tmp tmpfs rw 0 0\n" : "");
    host_ = road_.start_agent("sbxhostd", {"-p", "60"});
    EXPECT_TRUE(road_.answers(".1.3.6.1.4.1.94761.11.2.2.1.0")) << host_->log();  // vltHoName
    if (file_systems) {
      EXPECT_TRUE(eventually_rows(FILESYS + ".1", 2)) << host_->log() << road_.peer().log();
    }
    if (alarm_state != nullptr) {
      sbxtest::write_alarm_state(alarm_state);
      alarm_ = road_.start_agent("sbxalarmagent", {"-p", "60"});
      EXPECT_TRUE(road_.answers(ALARM + ".1.0")) << alarm_->log() << road_.peer().log();
    }
    initialize_agent_data(road_.root());
    session_ =
        std::make_unique<wa::SNMPSession>(road_.snmpd().address(), sbxtest::RW_COMMUNITY, 0, 0);
    wa::SetCurrentSession(session_.get());
  }
  ~AgentRoad() {
    wa::SetCurrentSession(nullptr);
    session_.reset();
    wa::UninitializeData();
    wa::SetCacheEnabled(true);
  }

  sbxtest::SuiteRoad &road() { return road_; }
  wa::SNMPSession *session() { return session_.get(); }

  // The stock client's value text of one object ("" when it has none).
  std::string get(const std::string &oid) {
    sbxtest::ClientResult r = road_.run("snmpget", "1", {"-Oqv", oid});
    if (r.status != 0) return "";
    std::string v = r.out.substr(0, r.out.find('\n'));
    if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
    return v;
  }
  // The stock client's walk of a column: (row suffix, value).
  std::vector<std::pair<std::string, std::string>> walk(const std::string &column) {
    return walk_rows(road_.run("snmpwalk", "1", {"-Oq", column}).out, column);
  }

 private:
  bool eventually_rows(const std::string &column, size_t n) {
    return sbxtest::eventually([&] { return walk(column).size() >= n; }, 15000);
  }

  sbxtest::SuiteRoad road_;
  std::unique_ptr<sbxtest::Daemon> host_;
  std::unique_ptr<sbxtest::Daemon> alarm_;
  std::unique_ptr<wa::SNMPSession> session_;
};

}  // namespace watest
