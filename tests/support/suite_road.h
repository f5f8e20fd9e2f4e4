// The whole SNMP road for tests: a private snmpd with the router module, the peer manager and
// the agents, all under the test's temporary root, queried with the stock net-snmp clients.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/reaper.h"
#include "tests/support/snmpd_module.h"

namespace sbxtest {

// A daemon of ours: started through its forking starter and adopted by the Reaper.
class Daemon {
 public:
  Daemon(const std::vector<std::string> &argv, const std::string &log);
  ~Daemon() { stop(SIGKILL); }
  Daemon(const Daemon &) = delete;
  Daemon &operator=(const Daemon &) = delete;

  pid_t pid() const { return pid_; }
  bool running() const;
  // Sends sig and waits up to ms for the end; true when it ended.
  bool stop(int sig, int ms = 10000);
  std::string log() const { return read_file(log_); }
  bool log_has(const std::string &text, int ms = 10000) const;

 private:
  std::string log_;
  pid_t pid_ = -1;
};

class SuiteRoad {
 public:
  // Starts snmpd (with the module and the extra configuration lines) and the peer; agents are
  // started by the caller.
  explicit SuiteRoad(const std::vector<std::string> &extra_conf = {});
  ~SuiteRoad();

  const TempRoot &root() const { return root_; }
  ModuleSnmpd &snmpd() { return snmpd_; }
  Daemon &peer() { return *peer_; }

  // (Re)starts the peer manager; the old one, if any, is stopped with sig first.
  void restart_peer(int sig = SIGTERM);
  // Starts an agent program of build/bin with its arguments.
  std::unique_ptr<Daemon> start_agent(const std::string &program, std::vector<std::string> args);

  // The stock client with the usual options (-On, the community, a timeout of seconds, no
  // retries) and the address of our snmpd.
  ClientResult run(const std::string &tool, const std::string &version,
                   std::vector<std::string> args, int timeout_s = 5, bool write = false);
  // True once GET of oid is answered with a value.
  bool answers(const std::string &oid, int ms = 15000);

 private:
  Reaper reaper_;
  TempRoot root_;
  ModuleSnmpd snmpd_;
  std::unique_ptr<Daemon> peer_;
};

}  // namespace sbxtest
