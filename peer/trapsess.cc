// Trap sessions and the address helper of the trap road.
#include <arpa/inet.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

#include "peer/trap.h"
#include "runtime/log.h"

namespace peer {

namespace {

// net-snmp's application name whose default port is 162.
constexpr char TRAP_APPLICATION[] = "snmptrap";

// Traps are not answered; nothing arrives here worth keeping.
int trap_session_callback(int, netsnmp_session *, int, netsnmp_pdu *, void *) { return 1; }

}  // namespace

snmp_session *snmp_open_trap_session(const char *host, const char *community) {
  netsnmp_session tmpl;
  snmp_sess_init(&tmpl);
  tmpl.version = SNMP_VERSION_1;
  tmpl.peername = const_cast<char *>(host);  // copied by snmp_add
  tmpl.community = reinterpret_cast<u_char *>(const_cast<char *>(community));
  tmpl.community_len = std::strlen(community);
  tmpl.callback = trap_session_callback;
  // The transport of the "snmptrap" application goes to port 162 unless the host names a port.
  netsnmp_transport *transport = netsnmp_transport_open_client(TRAP_APPLICATION, host);
  netsnmp_session *session =
      transport != nullptr ? snmp_add(&tmpl, transport, nullptr, nullptr) : nullptr;
  if (session == nullptr) {
    rt::agentlog_printf("snmp_open_trap_session: snmp_open() call failed\n");
    return nullptr;
  }
  return session;
}

int parse_address(const char *text, in_addr *address) {
  if (inet_aton(text, address) != 0) {
    rt::agentlog_printf("parse_address: address %s is an inet_addr.\n", text);
    return 0;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo *found = nullptr;
  if (getaddrinfo(text, nullptr, &hints, &found) == 0 && found != nullptr) {
    *address = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    rt::agentlog_printf("parse_address: address %s is an known hostname.\n", text);
    return 0;
  }
  rt::agentlog_printf("parse_address: unknown host: %s\n", text);
  return -1;
}

}  // namespace peer
