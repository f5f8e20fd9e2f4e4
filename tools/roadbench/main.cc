// sbxroadbench - GETs through the whole SNMP road against GETs that snmpd answers itself
//
// SYNOPSIS
//   sbxroadbench [count]
//
// DESCRIPTION
//   Starts, under a temporary root, snmpd on a free loopback port with the router module and
//   the peer manager with one registry object, then times count (default 2000) sequential GETs
//   of vltHoPhysicalMemorySize.0 (client -> snmpd -> module -> peer -> registry file) and count
//   GETs of sysDescr.0 served by the same snmpd, in ten alternating rounds of count/10 each, so
//   that a change in the machine's load falls on both alike. Prints both rates and their ratio.
//
// EXIT STATUS
//   0 after a run, 1 when the stage did not come up or a GET failed.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tools/roadbench/stage.h"

namespace {

// count GETs of oid, one at a time; the seconds they took, or -1 when one failed.
double timed(netsnmp_session *s, const char *dotted, long count) {
  oid name[MAX_OID_LEN];
  size_t len = MAX_OID_LEN;
  if (read_objid(dotted, name, &len) == 0) return -1;
  auto t0 = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) {
    netsnmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_GET);
    snmp_add_null_var(pdu, name, len);
    netsnmp_pdu *response = nullptr;
    int status = snmp_synch_response(s, pdu, &response);
    bool ok = status == STAT_SUCCESS && response != nullptr &&
              response->errstat == SNMP_ERR_NOERROR && response->variables != nullptr &&
              response->variables->type != SNMP_NOSUCHINSTANCE &&
              response->variables->type != SNMP_NOSUCHOBJECT;
    if (response != nullptr) snmp_free_pdu(response);
    if (!ok) return -1;
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
  return took.count();
}

std::string dir_of(const char *argv0) {
  std::string p = argv0;
  std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

}  // namespace

int main(int argc, char **argv) {
  long count = 2000;
  if (argc > 2 || (argc == 2 && (count = std::strtol(argv[1], nullptr, 10)) <= 0) ||
      count > 10000000) {
    std::fprintf(stderr, "usage: sbxroadbench [count]\n");
    return 1;
  }
  std::string bin = dir_of(argv[0]);
  roadbench::Stage stage(bin, bin + "/../lib");
  if (!stage.error().empty()) {
    std::fprintf(stderr, "sbxroadbench: %s\n", stage.error().c_str());
    return 1;
  }
  netsnmp_session *s = roadbench::open_client(stage.address(), "sbxroadbench");
  if (s == nullptr) {
    std::fprintf(stderr, "sbxroadbench: snmp_open failed\n");
    return 1;
  }
  const char *road_oid = ".1.3.6.1.4.1.94761.11.2.13.1.0";
  const char *own_oid = ".1.3.6.1.2.1.1.1.0";
  // The peer registers a moment after it starts.
  bool ready = false;
  for (int i = 0; i < 100 && !ready; ++i) {
    ready = timed(s, road_oid, 1) >= 0;
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  constexpr long ROUNDS = 10;
  double road_seconds = 0, own_seconds = 0;
  bool failed_road = !ready, failed_own = false;
  for (long r = 0; r < ROUNDS && !failed_road && !failed_own; ++r) {
    long n = count / ROUNDS + (r < count % ROUNDS ? 1 : 0);
    double road = timed(s, road_oid, n), own = road < 0 ? 0 : timed(s, own_oid, n);
    failed_road = road < 0;
    failed_own = own < 0;
    road_seconds += road;
    own_seconds += own;
  }
  snmp_close(s);
  if (failed_road || failed_own) {
    std::fprintf(stderr, "sbxroadbench: a GET failed (%s)\n", failed_road ? road_oid : own_oid);
    return 1;
  }
  double road = static_cast<double>(count) / road_seconds;
  double own = static_cast<double>(count) / own_seconds;
  std::printf("%ld sequential GETs each\n", count);
  std::printf("through the road (vltHoPhysicalMemorySize.0): %8.0f GET/s\n", road);
  std::printf("snmpd's own sysDescr.0:                      %8.0f GET/s\n", own);
  std::printf("ratio road/own: %.2f\n", road / own);
  return 0;
}
