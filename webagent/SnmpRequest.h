// The web agent's SNMP request layer over net-snmp: SNMPv1 sessions and one request per binding.
//
// A session lives from SnmpOpen to SnmpClose and is used by one thread at a time (the page road
// holds the page mutex around it). Sessions are net-snmp single sessions, so two sessions never
// share library state.
#pragma once

#include <cstdint>
#include <string>

#include "webagent/SnmpVarBind.h"

namespace wa {

struct SnmpLink;  // one open library session and its peer name; owned by whoever opened it

// Opens an SNMPv1 session to peer ("host" or "host:port") with the community; the library's
// default timeout and retries apply. Null when snmp open fails, or when the peer name or the
// community is longer than SNMP_NAME_MAX (logged, the community not shown).
[[nodiscard]] SnmpLink *SnmpOpen(const std::string &peer, const std::string &community);

// Closes and frees the session. True when the library closed it; false for null.
bool SnmpClose(SnmpLink *link);

// The peer name the session was opened with.
const std::string &SnmpPeer(const SnmpLink &link);

// Sends one request of the type (GET, GETNEXT or SET) per binding, in order.
//   GET and GETNEXT: an answer replaces its binding; SET: the bindings stay as they are.
//   An agent's error status and index are stored; a GET or GETNEXT then sends the next binding,
//   a SET ends there with false (its later bindings are not sent).
//   A time-out sets error status 2, prints "Timeout: No Response from<peer>" on standard output
//   and ends the request; another transport failure is reported on standard error and ends it.
//   A SET value that cannot be made into a request (a text over SNMP_SET_TEXT_MAX, a bad value)
//   is not added, and the result is false; an answer with an OID longer than SNMP_OID_MAX does
//   not replace its binding and the result is false.
// True when every binding was sent and answered and all values were added and copied.
[[nodiscard]] bool SnmpRequest(SnmpLink *link, uint8_t type, VarBindList &list, int &error_status,
                               int &error_index);

// The binding's value as net-snmp's text form of a SET, and its type letter ('0' for a type
// that cannot be set, with the text "Invalid Type").
char SnmpVarToSetText(const VarBind &binding, std::string &text);

}  // namespace wa
