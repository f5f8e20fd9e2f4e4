// Forwarding between server processes of one host: a request for an extension that another
// server process registered is sent to that process over HTTP on the request's own thread, and
// its status line, headers and body are streamed back to the browser. The request speaks for
// its authenticated user only, proven to the peer with a forwarded-request (0003) cookie.
#pragma once

#include <cstdint>

namespace wscore {
struct IsapiECB;
struct WBSORequest;
struct WBSOServer;
}  // namespace wscore

namespace wssvc {

struct HttpClient;
struct WBSOIsapiReference;

// What request authentication decided for the request being forwarded.
struct ForwardIdentity {
  const char *UserName;  // the user of an accepted token; null forwards as "anonymous"
  uint32_t Sequence;     // the request's sequence number, carried by the 0003 cookie
  const char *Cookie;    // the request's Cookie value as authenticated; null: its own header
};

// Results of VltWbsoProxy and ForwardForeignExtension.
enum ForwardResult : int {
  FORWARD_DONE = 0,   // the peer's reply, or the 503 page, went to the browser
  FORWARD_LOCAL = 1,  // the target is this server itself: nothing was sent
};

// 1 when extension lives in another server process than this one; *address (network order)
// and *port then name it.
int VltWbsoClientCheckRedirect(wscore::WBSOServer *server, const WBSOIsapiReference *extension,
                               uint32_t *address, uint16_t *port);
// Forwards request to the server process at address (network order) and port.
int VltWbsoProxy(wscore::WBSORequest *request, uint32_t address, uint16_t port,
                 const ForwardIdentity &who);
// The entry point of request dispatch for an extension of another server process: forwards the
// request to the process recorded for extension.
int ForwardForeignExtension(wscore::WBSORequest *request, const WBSOIsapiReference *extension,
                            const ForwardIdentity &who);
// The handler of request dispatch for extensions of other server processes: forwards the
// block's request for the authenticated user of its session; the request's result (1).
uint32_t ForwardExtensionRequest(wscore::IsapiECB *ecb, WBSOIsapiReference *extension);

// Builds and sends the forwarded request on a connected client; the reply goes to the browser.
void VltWbsoSetupProxy(wscore::WBSORequest *request, HttpClient *client,
                       const ForwardIdentity &who);
// The client callback that writes a forwarded reply to the browser (the user object is the
// request).
int RedirectProcess(HttpClient *client);
// Answers the browser 503 with the not-responding message for the request's path.
void SendNotResponding(wscore::WBSORequest *request);

}  // namespace wssvc
