// A small registry of the host group, crafted for the tests of the peer's answers, and request
// frames for them.
#pragma once

#include <string>
#include <vector>

#include "runtime/router.h"

namespace sbxtest {

inline const std::string HO = "1.3.6.1.4.1.94761.11.";

// host/misc, host/info (no vltHoVersion, no vltHoDesc), host/cpu.0, .1, .3 and a bad .2,
// host/memory, host/swver.1, host/appliance and threshold/entry.1; no threshold/misc.
// Written below the current $SBX_ROOT.
void write_host_registry();

// A request frame for the dotted OID.
rt::RouterData request(int type, const std::string &oid);
std::vector<uint32_t> words(const std::string &oid);
std::string text(const rt::RouterData &reply);  // the reply's OID, dotted

}  // namespace sbxtest
