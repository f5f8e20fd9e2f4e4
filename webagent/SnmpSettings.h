// The two SNMP settings of the web agent, read once and kept for the life of the process.
#pragma once

#include <string>

namespace wa {

// The timeout setting of the defaults table in seconds (the table holds milliseconds): 0 with
// the built-in "1", which the page renderer turns into its default cache period.
int GetSnmpTimeoutSetting();

// The local community of snmpd.conf (a writable one preferred). False, leaving the outputs
// alone, while snmpd.conf names none; otherwise the community, *writable telling whether it
// came from an rwcommunity line, and true when the community is not empty.
bool GetCommunityString(std::string &community, bool &writable);

}  // namespace wa
