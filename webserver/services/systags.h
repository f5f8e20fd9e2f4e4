// The handlers of the server's system tags (system_tags.cc holds their table). Each follows the
// tag handler contract of form.h: handler(context, print, argument) -> change flags.
#pragma once

#include <cstdint>
#include <ctime>

#include "webserver/core/pool.h"

namespace wssvc {

#define SYSTEM_TAG(name) uint32_t name(void *context, wscore::WBSOPrintFn print, time_t argument)

// The request's control block and request record (systags_request.cc).
SYSTEM_TAG(ObjectIsapiECB);
SYSTEM_TAG(ObjectHTTPRequest);
SYSTEM_TAG(StringUserCookie);
SYSTEM_TAG(StringSessionKey);
SYSTEM_TAG(StringResponseCookie);
SYSTEM_TAG(StringQueryString);
SYSTEM_TAG(StringUserAccountName);
SYSTEM_TAG(StringUserAccountGroup);
SYSTEM_TAG(StringRedirectUrl);
SYSTEM_TAG(StringRedirectQueryString);
SYSTEM_TAG(StringIsapiECB);
SYSTEM_TAG(StringHttpRequest);
SYSTEM_TAG(StringLocalAccess);
SYSTEM_TAG(FunctionAddHeader);
SYSTEM_TAG(FunctionContentType);

// The server's settings and working set (systags_server.cc).
SYSTEM_TAG(ObjectWorkingSet);
SYSTEM_TAG(ObjectIpAddresses);
SYSTEM_TAG(VariablesProxyConfiguration);
SYSTEM_TAG(StringSystemName);
SYSTEM_TAG(StringChecked);
SYSTEM_TAG(StringUserExpirationDays);
SYSTEM_TAG(StringDiscoveryInterval);
SYSTEM_TAG(StringWorkingSet);
SYSTEM_TAG(StringReleaseFreeMemoryMinutes);
SYSTEM_TAG(ObjectConnectionData);

// The extension registry (systags_extension.cc).
SYSTEM_TAG(ObjectIsapiExtension);
SYSTEM_TAG(ObjectIsapiProperties);
SYSTEM_TAG(ObjectWBSDProperties);
SYSTEM_TAG(ObjectIsapiStatus);
SYSTEM_TAG(StringIsapiAlias);
SYSTEM_TAG(StringCheckSecurity);
SYSTEM_TAG(ObjectNavigationTag);

// Debug pages (systags_debug.cc, systags_table.cc).
SYSTEM_TAG(DebugFormAvailable);
SYSTEM_TAG(DebugFileInformation);
SYSTEM_TAG(DebugPoolInformation);
SYSTEM_TAG(DebugMemoryHexDump);
SYSTEM_TAG(DebugCategoriesForm);
SYSTEM_TAG(DebugAppletConsole);
SYSTEM_TAG(DebugActiveRequests);
SYSTEM_TAG(DebugMemoryObject);
SYSTEM_TAG(DebugSearchPaths);
SYSTEM_TAG(DebugHoldRequests);
SYSTEM_TAG(TableDisplayTags);

#undef SYSTEM_TAG

}  // namespace wssvc
