// The master agent's snmpd.conf: the local community, the trap community and the trap sinks.
//
// The file is read once per state, along $SNMPCONFPATH (set from the distribution when unset),
// with net-snmp's configuration reader; tokens other than those below are accepted quietly.
//   rocommunity|rwcommunity COMMUNITY [SOURCE [OID...]]
//       local community: a line without source, or with source 127.0.0.1 or localhost and no
//       OID restriction; an rwcommunity line is final, later lines only replace a read-only one
//       when the caller prefers a writable community.
//   trapcommunity TEXT      the last non-empty one wins
//   trapsink HOST [COMMUNITY]  one sink per host text, the first line wins
// Returned texts and arrays are malloc'd and belong to the caller.
#pragma once

#include <string>

#include "runtime/snmpstate.h"

namespace rt {

// The first call reads snmpd.conf with *flag as the preference for a writable community and
// returns a copy of the local community (setting *flag to 1 when it is writable), or null when
// none was found. Every later call returns null and leaves the state as the first one read it.
[[nodiscard]] char *find_community_string(SnmpState &s, int *flag);
[[nodiscard]] char *find_community_string(int *flag);
[[nodiscard]] char *lookup_community_string(int *flag);

// Reads snmpd.conf if that has not happened yet, keeping the stored preference.
void snmpconf_ensure_read(SnmpState &s);

// A copy of the trap community, or of the default community when snmpd.conf names none.
[[nodiscard]] char *get_trap_community(SnmpState &s);
[[nodiscard]] char *get_trap_community();

// The number of trap sinks; when it is not 0, *hosts and *communities receive new arrays of that
// length with copies of the hosts and communities (an entry is null for a line without
// community); with no sinks both are null.
int get_trap_sinks(SnmpState &s, int *count, char ***hosts, char ***communities);
int get_trap_sinks(int *count, char ***hosts, char ***communities);

// The search path used when $SNMPCONFPATH is unset, for the detected distribution and the
// home directory (null, or longer than 180 characters, stands as "~").
std::string snmpconf_search_path(Distribution &d, const char *home);

}  // namespace rt
