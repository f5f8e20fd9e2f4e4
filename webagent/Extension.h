// The web agent as an extension of the web server: its start-up and teardown, and the entry
// points the server calls through the agent's registration record.
#pragma once

#include <cstdint>

#include "webserver/core/isapi.h"
#include "webserver/services/extension.h"

namespace wa {

// Start-up before the server runs: the HTML exception report, html_data, the data (groups,
// MIB tree, tags, components) and the SNMP application name. False when something failed
// (reported) or snmpd.conf names no local community.
bool InitializeAgent();
// Deletes the tags and the data groups once no page request holds the page mutex (waiting a
// second at most); false after a reported error or when the wait ran out.
bool UninitializeAgent();

// Version 2.0 and the description "Orvanta Web Agent". 1.
int GetExtensionVersion(wssvc::WBSOExtensionVersion *version);
// 4 without a path, else the page road.
uint32_t HttpExtensionProc(wscore::IsapiECB *ecb);
// 1.
int TerminateExtension(uint32_t flags);

// The version word: major in the high 16 bits, minor in the low 16.
constexpr uint32_t MakeVersion(uint32_t major, uint32_t minor) { return major << 16 | minor; }

}  // namespace wa
