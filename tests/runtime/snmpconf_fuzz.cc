// snmpd.conf and /etc/issue texts from outside: reading them never overflows the fixed
// community fields, and what is kept obeys the reader's rules.
// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/snmpconf.h"
#include "tests/support/fuzz_file.h"

static const std::string &work_dir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/sbxfuzz.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    std::string d = tmpl;
    setenv("SNMPCONFPATH", d.c_str(), 1);
    setenv("SNMP_PERSISTENT_DIR", d.c_str(), 1);
    setenv("SBX_HOSTROOT", d.c_str(), 1);
    // net-snmp's complaints about a config file and ours are one line per input: not to the
    // fuzzer's stderr.
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_EMERG);
    sbxtest::fuzz_quiet_log();
    std::string etc = d + "/etc";
    mkdir(etc.c_str(), 0700);
    return d;
  }();
  static const bool cleanup = [] {
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(work_dir(), ec);
    });
    return true;
  }();
  (void)cleanup;
  return dir;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string &dir = work_dir();
  std::string text(reinterpret_cast<const char *>(data), size);
  std::ofstream(dir + "/snmpd.conf", std::ios::trunc | std::ios::binary) << text;
  std::ofstream(dir + "/etc/issue", std::ios::trunc | std::ios::binary) << text;

  rt::SnmpState s;
  int flag = 1;
  char *community = rt::find_community_string(s, &flag);
  if (community != nullptr &&
      (std::strlen(community) >= rt::SNMP_COMMUNITY_SIZE || flag != s.writable))
    std::abort();
  std::free(community);
  if (std::strlen(s.trap_community) >= rt::SNMP_COMMUNITY_SIZE) std::abort();

  int count = 0;
  char **hosts = nullptr, **comms = nullptr;
  rt::get_trap_sinks(s, &count, &hosts, &comms);
  for (int i = 0; i < count; ++i)
    for (int j = 0; j < i; ++j)
      if (std::strcmp(hosts[i], hosts[j]) == 0) std::abort();
  for (int i = 0; i < count; ++i) {
    std::free(hosts[i]);
    std::free(comms[i]);
  }
  std::free(hosts);
  std::free(comms);

  rt::Distribution d;
  int status = rt::get_distribution(d);
  if (status != rt::DISTRO_RECOGNISED && status != rt::DISTRO_UNKNOWN) std::abort();
  return 0;
}
