// The benchmark's stage: a private root with one registry object, snmpd with the router module
// and the peer manager, all torn down again by the owner.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct snmp_session;

namespace roadbench {

// A v2c session of the net-snmp library to address with community "public", a two-second
// timeout and no retries (MIB files not loaded); null when it cannot be opened.
snmp_session *open_client(const std::string &address, const char *app);

class Stage {
 public:
  // bin: the folder of sbxfdtnpeerd; lib: the folder of sbxrouter.so.
  Stage(const std::string &bin, const std::string &lib);
  ~Stage();
  Stage(const Stage &) = delete;
  Stage &operator=(const Stage &) = delete;

  // Empty when everything started; otherwise what failed.
  const std::string &error() const { return error_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(snmp_port_); }
  // The temporary root: snmpd.conf is there, the suite's files below suite/.
  const std::string &root() const { return root_; }
  // Runs a daemon's starter (exe with args, output to log) and finds the daemon it left
  // behind; its pid, or -1 when none came up.
  pid_t start_daemon(const std::string &exe, const std::vector<std::string> &args,
                     const std::string &log, int ms = 5000);

 private:
  bool start_snmpd(const std::string &lib);
  bool start_peer(const std::string &bin);

  std::string root_;
  std::string error_;
  int snmp_port_ = 0;
  pid_t snmpd_ = -1;
  pid_t peer_ = -1;
};

}  // namespace roadbench
