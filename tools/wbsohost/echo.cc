// The control block as the echo extension reports it.
#include "tools/wbsohost/echo.h"

#include <cstdio>
#include <string>

#include "webserver/core/isapi.h"
#include "webserver/services/extension.h"

namespace wbsohost {

namespace {

constexpr const char *VARIABLES[] = {
    "ALL_HTTP",     "AUTH_TYPE",          "CONTENT_LENGTH", "CONTENT_TYPE",    "GATEWAY_INTERFACE",
    "HTTP_ACCEPT",  "HTTP_AUTHORIZATION", "LOGON_USER",     "PATH_INFO",       "PATH_TRANSLATED",
    "QUERY_STRING", "REMOTE_ADDR",        "REMOTE_HOST",    "REMOTE_USER",     "REQUEST_METHOD",
    "SCRIPT_NAME",  "SERVER_NAME",        "SERVER_PORT",    "SERVER_PROTOCOL", "SERVER_SOFTWARE",
    "URL",          "USER_AGENT",         "HTTP_COOKIE",    "HTTP_REFERER",
};

// Static arrays, because echo_properties keeps pointers to them for as long as the extension is
// registered.
char STATUS_NAME[] = "Status";
char SETUP_NAME[] = "Setup";

void line(std::string *out, const char *name, const std::string &value) {
  *out += name;
  *out += ' ';
  // CR and LF each become one bar, so a value can't break the one-line-per-name format: "a\r\nb"
  // comes out as "a||b".
  for (char c : value) *out += c == '\r' ? '|' : c == '\n' ? '|' : c;
  *out += '\n';
}

}  // namespace

// The closing zero entry is part of the count: main.cc registers the table with PropertiesCount 3.
wssvc::WBSOProperty echo_properties[3] = {
    {sizeof(wssvc::WBSOProperty), STATUS_NAME, 0, nullptr, 1, 3},
    {sizeof(wssvc::WBSOProperty), SETUP_NAME, 0, nullptr, 2, 4},
    {0, nullptr, 0, nullptr, 0, 0},
};

std::string echo_report(wscore::IsapiECB *ecb) {
  std::string out;
  line(&out, "valid", wscore::IsapiECBValid(ecb) ? "1" : "0");
  line(&out, "version", std::to_string(ecb->dwVersion));
  line(&out, "method", ecb->lpszMethod);
  line(&out, "query", ecb->lpszQueryString);
  line(&out, "pathinfo", ecb->lpszPathInfo);
  line(&out, "translated", ecb->lpszPathTranslated);
  line(&out, "contenttype", ecb->lpszContentType);
  line(&out, "total", std::to_string(ecb->cbTotalBytes));
  line(&out, "available", std::to_string(ecb->cbAvailable));
  // Built with an explicit length, so zero bytes in the body are kept and counted.
  std::string body(reinterpret_cast<const char *>(ecb->lpbData), ecb->cbAvailable);
  for (;;) {
    char piece[1024];
    // Both the room offered and the count returned, so it is set again on each pass. A failed read
    // ends the loop just as a zero count does, and the report goes on with the bytes gathered so
    // far.
    uint32_t n = sizeof piece;
    if (!ecb->ReadClient(ecb->ConnID, piece, &n) || n == 0) break;
    body.append(piece, n);
  }
  line(&out, "bodylength", std::to_string(body.size()));
  // Only the first 200 bytes are shown, while bodylength gives the full size: a 1500-byte body
  // reports 1500 above a 200-byte excerpt.
  line(&out, "body", body.substr(0, 200));
  for (const char *name : VARIABLES) {
    char value[2048];
    uint32_t size = sizeof value;
    if (ecb->GetServerVariable(ecb->ConnID, name, value, &size))
      line(&out, (std::string("var.") + name).c_str(), value);
  }
  for (const char *name : {"Status", "Setup", ":-1/echo/Status"}) {
    // Preset to all ones and printed whatever the call returns: FFFFFFFF can mean that the call
    // stored nothing, while 00000000 means that it stored zero.
    uint32_t flags = 0xFFFFFFFF;
    ecb->ServerSupportFunction(ecb->ConnID, wscore::HSE_REQ_CHECK_SECURITY,
                               const_cast<char *>(name), nullptr, &flags);
    char hex[16];
    snprintf(hex, sizeof hex, "%08X", flags);
    line(&out, (std::string("rights.") + name).c_str(), hex);
  }
  return out;
}

}  // namespace wbsohost
