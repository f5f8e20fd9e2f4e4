// A small SNMPv1 client for the local master agent, on net-snmp's single-session interface.
//
// One session per state at a time, opened by init_snmp_connection and closed by
// close_snmp_connection. OIDs are dotted text (see oid.h). Exchange results:
//   0 success, -1 the agent answered with an exception value (or the wrong type),
//   -2 no answer in time, -3 the agent refused the request and nothing is left to retry,
//   -999 any other failure (bad OID, no session, library error).
// The library's error number after each exchange goes to *errnum (when errnum is not null).
// Each function also exists without the state argument, on snmp_state().
#pragma once

#include "runtime/snmpstate.h"

struct snmp_pdu;

namespace rt {

inline constexpr int SNMP_EXCEPTION = -1;
inline constexpr int SNMP_TIMEOUT = -2;
inline constexpr int SNMP_NOT_REBUILDABLE = -3;
inline constexpr int SNMP_OTHER_ERROR = -999;

// Stores up to 31 characters of the application name. 0.
int init_snmp_appname(SnmpState &s, const char *name);
int init_snmp_appname(const char *name);

// Opens the session to host (null: snmp_peer_host()) with the local community of snmpd.conf
// (read first if needed) or the default community. A timeout (microseconds) or retry count
// below 0 keeps the library's default. 0, or -1 (no application name, or snmp_open failed).
[[nodiscard]] int init_snmp_connection(SnmpState &s, const char *host, long timeout, int retries);
[[nodiscard]] int init_snmp_connection(const char *host, long timeout, int retries);
[[nodiscard]] int init_snmp_connection_default(SnmpState &s, const char *host);
[[nodiscard]] int init_snmp_connection_default(const char *host);

void close_snmp_connection(SnmpState &s);
void close_snmp_connection();

// GET of one OID. On 0 and -1 *response holds the answer, which the caller frees with
// snmp_free_pdu; otherwise *response is null.
[[nodiscard]] int snmp_get_var(SnmpState &s, const char *oid, snmp_pdu **response, int *errnum);
[[nodiscard]] int snmp_get_var(const char *oid, snmp_pdu **response, int *errnum);

// An INTEGER, Counter, Gauge or UInteger32 value into *value.
[[nodiscard]] int snmp_get_int(SnmpState &s, const char *oid, long *value, int *errnum);
[[nodiscard]] int snmp_get_int(const char *oid, long *value, int *errnum);

// An OCTET STRING as text into buf: *len is the buffer size on entry and the number of bytes
// kept on return, at most *len - 1; the copy stops at a NUL of the value, the rest of those
// bytes is zero-filled and a NUL always follows.
[[nodiscard]] int snmp_get_string(SnmpState &s, const char *oid, char *buf, int *len, int *errnum);
[[nodiscard]] int snmp_get_string(const char *oid, char *buf, int *len, int *errnum);

// SET of one variable given as net-snmp type letter ("i", "s", "x", "o", ...) and value text.
// A refused SET is logged. 0, -2, -3 or -999.
[[nodiscard]] int snmp_set_var(SnmpState &s, const char *oid, char type, const char *value,
                               int *errnum);
[[nodiscard]] int snmp_set_var(const char *oid, char type, const char *value, int *errnum);
[[nodiscard]] int snmp_set_int(SnmpState &s, const char *oid, long value, int *errnum);
[[nodiscard]] int snmp_set_int(const char *oid, long value, int *errnum);

}  // namespace rt
