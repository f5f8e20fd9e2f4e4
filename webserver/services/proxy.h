// The built-in extension at "/": the server's own login, options, device and logout pages and
// the control URLs under "/Proxy/" that management servers, other server processes of the host
// and the server's pages call.
#pragma once

#include <cstdint>
#include <string>

#include "webserver/core/isapi.h"
#include "webserver/services/entry.h"
#include "webserver/services/extension.h"
#include "webserver/services/form.h"

namespace wscore {
struct WBSOServer;
}

namespace wssvc {

// Request results of the proxy extension besides 1 (handled).
inline constexpr uint32_t PROXY_NOT_HANDLED = 4;  // an absolute "http://" path
inline constexpr uint32_t PROXY_SHUTDOWN_SERVER = 1012;
inline constexpr uint32_t PROXY_SHUTDOWN_PROXY = 1013;
inline constexpr uint32_t PROXY_RECONNECT = 1014;
inline constexpr uint32_t PROXY_LOGIN = 1015;

// Queries of remote tags and translations longer than this get status 500.
inline constexpr size_t PROXY_QUERY_MAX = 511;

extern "C" {
uint32_t VltWbsoGenericProxyServer(wscore::IsapiECB *ecb);
// Version word 0x83070000 and "Veltra HTTP Server 3.7.0". 1.
int GenericProxyGetExtensionVersion(WBSOExtensionVersion *version);
int GenericProxyTerminateExtension(uint32_t flags);
}

// Sets the request's response text to message (a template text of the server; data in it must
// be escaped already) and sends the server's default response page with tags as its tag table;
// a status set in the block other than 200 is copied to the request first.
void SendResponseMessage(wscore::IsapiECB *ecb, const WBSOHtmlTag *tags, const char *message);
// Sends the template text itself that way.
void SendProxyMessage(wscore::IsapiECB *ecb, const WBSOHtmlTag *tags, const std::string &text);

// The registrations counted by /Proxy/Registration.
uint32_t proxy_registration_count();

}  // namespace wssvc
