// The benchmark's stage: a private root with one registry object, snmpd with the router module
// and the peer manager, all torn down again by the owner.
#pragma once

#include <sys/types.h>

#include <string>

namespace roadbench {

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
