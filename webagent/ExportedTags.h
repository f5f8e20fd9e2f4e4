// The two tags the web agent exports under "/webagent", which the web server's own template
// engine calls while it renders any page: "<!./webagent/InstalledComponents>" prints the
// installed components as a JavaScript array, "<!./webagent/SNMPTags=a&b.raw>" prints agent
// tags, so that pages of the server and of other extensions can show agent data.
//
// Both run on the server's request threads. SNMPTags takes the page mutex, since it shares the
// SNMP session, the tags and the data groups' levels with the page road.
#pragma once

#include <cstdint>
#include <ctime>

#include "webserver/core/pool.h"
#include "webserver/services/form.h"

namespace wa {

// handler(render context, print, argument) -> 1; the argument is ignored.
uint32_t InstalledComponentsTag(void *context, wscore::WBSOPrintFn print, time_t argument);
uint32_t SNMPTagsTag(void *context, wscore::WBSOPrintFn print, time_t argument);

// The export table {"InstalledComponents", "SNMPTags", null}; its names stay allocated for the
// life of the process.
const wssvc::WBSOHtmlTag *ExportedTagTable();

}  // namespace wa
