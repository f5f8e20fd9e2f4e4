// A private snmpd with the router module loaded, and the stock net-snmp clients to query it.
//
// Each instance has its own directory (configuration, persistent data, AgentX socket, log) and a
// free loopback port, so several can run side by side. The module reads the port base from
// $SBX_ROOT/opt/veltra/sbx.conf, so the caller writes that file before start().
#pragma once

#include <string>
#include <vector>

#include "tests/support/fixtures.h"

namespace sbxtest {

inline constexpr const char *RO_COMMUNITY = "public";
inline constexpr const char *RW_COMMUNITY = "private";

class ModuleSnmpd {
 public:
  explicit ModuleSnmpd(std::string dir);
  ~ModuleSnmpd() { stop(); }

  // Writes the configuration and starts snmpd; true once it serves requests.
  bool start();
  void stop();
  // SIGKILL, so that the module gets no chance to clean up.
  void kill_hard();
  int port() const { return port_; }
  std::string address() const;  // "127.0.0.1:<port>"
  std::string log() const;
  pid_t pid() const { return child_.pid(); }

 private:
  std::string dir_;
  int port_ = 0;
  Child child_;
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
