// A private snmpd with the router module loaded, and the stock net-snmp clients to query it.
//
// Built on SnmpdFixture (own directory and free loopback port per instance). The module reads the
// port base from $SBX_ROOT/opt/veltra/sbx.conf, so the caller writes that file before start().
#pragma once

#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/snmpd_fixture.h"

namespace sbxtest {

inline constexpr const char *RO_COMMUNITY = "public";
inline constexpr const char *RW_COMMUNITY = "private";

// The configuration lines of such an snmpd: both communities for 127.0.0.1 and our module.
std::vector<std::string> module_snmpd_conf();

inline std::vector<std::string> with_extra(std::vector<std::string> lines,
                                           const std::vector<std::string> &extra) {
  lines.insert(lines.end(), extra.begin(), extra.end());
  return lines;
}

class ModuleSnmpd : public SnmpdFixture {
 public:
  // dir: the test's directory; snmpd keeps its files in dir/snmpd. Extra lines follow ours.
  explicit ModuleSnmpd(const std::string &dir, const std::vector<std::string> &extra = {})
      : SnmpdFixture(dir, with_extra(module_snmpd_conf(), extra)), dir_(dir) {}

  std::string address() const { return peer(); }
  // SIGKILL, so that the module gets no chance to clean up.
  void kill_hard();

 private:
  std::string dir_;
};

// The router module as built.
std::string module_path();
// Writes $SBX_ROOT/opt/veltra/sbx.conf with the port base (root: the suite root).
void write_port_base(const std::string &suite_root, int base);
// A port base whose port and port + 10 were both free a moment ago.
int free_port_base();

struct ClientResult {
  int status = -1;  // exit status of the client
  std::string out;  // its standard output and error
};

// Runs /usr/bin/<tool> with args (numeric OIDs, no MIB files loaded); killed after timeout_ms.
ClientResult snmp_client(const std::string &tool, const std::vector<std::string> &args,
                         int timeout_ms = 30000);

}  // namespace sbxtest
