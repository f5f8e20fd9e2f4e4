/*
 * Runs one snmpd as a child process, writing its configuration and emptying its log for each
 * attempt, and judges the start by the log text and by whether the child still lives. Start and
 * restart share the routine for a single attempt and differ in the port they hand it. The port is
 * recorded only once an attempt succeeds, so a restart relies on an earlier successful start.
 */
#include "tests/support/snmpd_fixture.h"

#include <signal.h>

#include <fstream>

namespace sbxtest {

static constexpr const char SNMPD[] = "/usr/sbin/snmpd";
static constexpr int START_ATTEMPTS = 5;
static constexpr int START_MS = 10000;

SnmpdFixture::SnmpdFixture(const std::string &dir, std::vector<std::string> conf_lines)
    : dir_(dir + "/snmpd"), lines_(std::move(conf_lines)) {
  mkdirs(dir_ + "/persist");
}

bool SnmpdFixture::start() {
  for (int i = 0; i < START_ATTEMPTS; ++i)
    if (start_on(free_port(true))) return true;
  return false;
}

bool SnmpdFixture::restart() {
  stop();
  for (int i = 0; i < START_ATTEMPTS; ++i)
    if (start_on(port_)) return true;
  return false;
}

bool SnmpdFixture::start_on(int port) {
  {
    std::ofstream conf(conf_path(), std::ios::trunc);
    conf << "agentXSocket " << dir_ << "/agentx\n";
    for (const auto &l : lines_) conf << l << "\n";
  }
  std::string log_path = dir_ + "/snmpd.log";
  // Emptied before the launch, so that the version line of an earlier run cannot pass for this
  // one's.
  std::ofstream(log_path, std::ios::trunc).close();
  // -C: no configuration but ours; -Lo: log to stdout (the log file); no MIB files are needed.
  child_ = Child({SNMPD, "-f", "-Lo", "-C", "-c", conf_path(), "-p", dir_ + "/snmpd.pid",
                  "udp:127.0.0.1:" + std::to_string(port)},
                 {"SNMP_PERSISTENT_DIR=" + dir_ + "/persist", "SNMPCONFPATH=" + dir_, "MIBS="},
                 log_path, log_path);
  // snmpd announces its version once its transports are open; a taken port ends it instead.
  bool up = eventually(
      [&] {
        return !child_.running() ||
               read_file(log_path).find("NET-SNMP version") != std::string::npos;
      },
      START_MS);
  // The wait also ends when the child has died, so up alone does not prove a start.
  if (up && child_.running()) {
    port_ = port;
    return true;
  }
  child_.stop(SIGKILL, 3000);
  return false;
}

void SnmpdFixture::stop() {
  if (child_.running()) child_.stop(SIGTERM, 5000);
  if (child_.running()) child_.stop(SIGKILL, 3000);
}

}  // namespace sbxtest
