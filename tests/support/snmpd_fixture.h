// A real snmpd for tests: started on a free loopback UDP port with the given configuration
// lines, its persistent directory, pid file, AgentX socket and log under a directory of the test,
// and stopped by its pid when the owner dies.
#pragma once

#include <string>
#include <vector>

#include "tests/support/fixtures.h"

namespace sbxtest {

class SnmpdFixture {
 public:
  // dir must exist for the fixture's lifetime (usually a TempRoot's root()).
  SnmpdFixture(const std::string &dir, std::vector<std::string> conf_lines);
  ~SnmpdFixture() { stop(); }
  SnmpdFixture(const SnmpdFixture &) = delete;
  SnmpdFixture &operator=(const SnmpdFixture &) = delete;

  // Starts snmpd and returns once it serves its port (another port is tried when the one picked
  // was taken meanwhile). False when it would not start; log() then tells why.
  bool start();
  void stop();
  // Starts it again on the port it served, so that its clients find it where they left it.
  bool restart();
  bool running() { return child_.running(); }

  int port() const { return port_; }
  std::string peer() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string conf_path() const { return dir_ + "/snmpd.conf"; }
  std::string log() const { return read_file(dir_ + "/snmpd.log"); }

 private:
  bool start_on(int port);

  std::string dir_;
  std::vector<std::string> lines_;
  int port_ = -1;
  Child child_;
};

}  // namespace sbxtest
