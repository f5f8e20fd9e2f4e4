// A real snmptrapd for tests, on a free loopback UDP port: every trap it takes becomes one line
// of its output, parsed here. Stopped by its pid when the owner dies.
#pragma once

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fixtures.h"

namespace peertest {

struct ReceivedTrap {
  std::string enterprise;  // numeric, with a leading '.'
  // Stays -1 only in a record that was not parsed; parsing text without a number gives 0.
  int generic = -1;
  int specific = -1;
  std::string community;
  std::vector<std::pair<std::string, std::string>> vars;  // OID, "TYPE: value"
};

// Call start before sink, since the port is chosen there and is -1 until then.
class TrapListener {
 public:
  // dir must exist for the listener's lifetime.
  explicit TrapListener(const std::string &dir)
      : dir_(dir + "/trapd-" + std::to_string(++count())) {
    sbxtest::mkdirs(dir_);
    // Without this line snmptrapd drops traps whose community is not configured.
    std::ofstream(dir_ + "/snmptrapd.conf") << "disableAuthorization yes\n";
  }
  ~TrapListener() { child_.stop(SIGKILL, 3000); }
  TrapListener(const TrapListener &) = delete;
  TrapListener &operator=(const TrapListener &) = delete;

  bool start() {
    // Another process can take the free port before snmptrapd binds it, so a failed start is tried
    // again with a new port.
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = sbxtest::free_port(true);
      // Emptied for each attempt, or the version line of an earlier one would pass for a
      // successful start.
      std::ofstream(out_path(), std::ios::trunc).close();
      child_ = sbxtest::Child({"/usr/sbin/snmptrapd", "-f", "-Lo", "-C", "-c",
                               dir_ + "/snmptrapd.conf", "-On", "-F", "TRAP|%N|%w|%q|%P|%v\n",
                               "--persistentDir=" + dir_, "udp:127.0.0.1:" + std::to_string(port_)},
                              {"MIBS=", "SNMPCONFPATH=" + dir_}, out_path(), out_path());
      bool up = sbxtest::eventually(
          [&] {
            // Also ends the wait when the child has died, which is why running is asked again
            // below.
            return !child_.running() || output().find("NET-SNMP version") != std::string::npos;
          },
          10000);
      if (up && child_.running()) return true;
      child_.stop(SIGKILL, 3000);
    }
    return false;
  }
  void stop() { child_.stop(SIGKILL, 3000); }

  // The trapsink host text of this listener.
  std::string sink() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string output() const { return sbxtest::read_file(out_path()); }

  std::vector<ReceivedTrap> traps() const {
    std::vector<ReceivedTrap> out;
    std::istringstream in(output());
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("TRAP|", 0) != 0) continue;
      std::vector<std::string> f;
      size_t at = 0;
      // Only the first five fields are cut at bars, so a '|' inside a variable's value survives.
      // If a bar is missing, the field takes the rest of the line and the later ones are empty.
      for (int i = 0; i < 5; ++i) {
        size_t bar = line.find('|', at);
        f.push_back(line.substr(at, bar - at));
        at = bar == std::string::npos ? line.size() : bar + 1;
      }
      ReceivedTrap t;
      t.enterprise = f[1];
      t.generic = std::atoi(f[2].c_str());
      // The specific number may come with a leading dot: ".11003" becomes 11003, where atoi on the
      // dot would give 0.
      t.specific = std::atoi(f[3].c_str() + (f[3].rfind('.', 0) == 0 ? 1 : 0));
      const size_t c = f[4].find("community ");
      // 10 is the length of "community " with its blank; the name runs to the end of the field.
      if (c != std::string::npos) t.community = f[4].substr(c + 10);
      std::istringstream vars(line.substr(at));
      for (std::string v; std::getline(vars, v, '\t');) {
        const size_t eq = v.find(" = ");
        // Split at the first " = ", so a value may contain another one; pieces without it are
        // skipped.
        if (eq != std::string::npos) t.vars.emplace_back(v.substr(0, eq), v.substr(eq + 3));
      }
      out.push_back(std::move(t));
    }
    return out;
  }

  // Waits until at least n traps arrived; the traps seen.
  std::vector<ReceivedTrap> wait_for(size_t n, int ms = 5000) const {
    std::vector<ReceivedTrap> t;
    // On a timeout the traps seen so far are returned, perhaps fewer than n, so callers must check
    // the size before indexing.
    sbxtest::eventually([&] { return (t = traps()).size() >= n; }, ms);
    return t;
  }

 private:
  // Numbers the listeners of this process, so that several below one root do not share a directory
  // and output file.
  static int &count() {
    static int n = 0;
    return n;
  }
  std::string out_path() const { return dir_ + "/traps.out"; }

  std::string dir_;
  int port_ = -1;
  sbxtest::Child child_;
};

}  // namespace peertest
