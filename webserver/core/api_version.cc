// The API version table: every entry point a host may look up, with the version it came in.
#include "webserver/core/api_version.h"

#include <cstdio>

#include "webserver/core/debug.h"
#include "webserver/core/global_event.h"
#include "webserver/core/ospath.h"
#include "webserver/core/server.h"
#include "webserver/core/thread.h"

namespace wscore {

// Lookups walk this table until a null name, so the end row must stay last. A row added here needs
// API_VERSION_ROWS raised with it.
const ApiVersionEntry API_VERSION_TABLE[API_VERSION_ROWS + 1] = {
    {1, 2, "WBSOVerifyVersion"},
    {1, 1, "WBSOBlockUnload"},
    {1, 1, "WBSOAllowUnload"},
    {1, 1, "WBSOStartupHTTPServer"},
    {1, 3, "WBSORegisterArchive"},
    {1, 3, "WBSOUninstall"},
    {1, 1, "WBSORegisterIsapiExtension"},
    {1, 1, "WBSOShutdownHTTPServer"},
    {1, 1, "WBSOWaitForShutdown"},
    {1, 1, "WBSOSignalShutdown"},
    {1, 1, "WBSOSetIsapiStackSize"},
    {1, 2, "WBSOStatusUpdate"},
    {1, 3, "WBSOExportHtmlTags"},
    {1, 1, "WBSOClientGetUrl"},
    {1, 2, "WBSOClientPostUrl"},
    {1, 2, "WBSOClientPostUrlEx"},
    {1, 2, "WBSOGetSystemName"},
    {1, 1, "WBSOClientState"},
    {1, 1, "WBSOClientStatus"},
    {1, 1, "WBSOClientError"},
    {1, 1, "WBSOClientHeader"},
    {1, 1, "WBSOClientCacheFileName"},
    {1, 1, "WBSOClientContentLength"},
    {1, 1, "WBSOClientCacheLength"},
    {1, 1, "WBSOClientCacheBuffer"},
    {1, 1, "WBSOClientGetUserObject"},
    {1, 2, "WBSOClientWhichHeader"},
    {1, 2, "WBSOClientUpdateHeader"},
    {1, 2, "WBSOClientSendBytes"},
    {1, 2, "WBSOClientDisableProxy"},
    {1, 2, "WBSOClientDisableCookie"},
    {1, 2, "OSSplitPath"},
    {1, 2, "OSMakePath"},
    {1, 2, "OSFindFirstFile"},
    {1, 2, "OSFindNextFile"},
    {1, 2, "OSFindClose"},
    {0, 0, nullptr},
};

namespace {

// Major and minor packed into one comparable number: 3.7 becomes 3007. The order holds while minor
// numbers stay below 1000.
constexpr uint32_t OWN_LEVEL = VERSION_MAJOR * 1000 + VERSION_MINOR;

int holders = 0;  // plain counter: hosts hold and release from one thread at a time

}  // namespace

int WBSOVerifyVersion(uint32_t *major, uint32_t *minor, const char *name) {
  // The caller's own need is checked before the name: 3.8 packs to 3008, above 3007, so the answer
  // is 1 and the name is not looked up.
  if (*major * 1000 + *minor > OWN_LEVEL) {
    DebugPrint("%s: is %d.%d need %d.%d\n", "WBSOVerifyVersion", static_cast<int>(VERSION_MAJOR),
               static_cast<int>(VERSION_MINOR), static_cast<int>(*major), static_cast<int>(*minor));
    *major = VERSION_MAJOR;
    *minor = VERSION_MINOR;
    return 1;
  }
  if (!name) return 0;
  for (const ApiVersionEntry *row = API_VERSION_TABLE; row->name; row++) {
    if (OSStricmp(row->name, name) != 0) continue;
    *major = row->major;
    *minor = row->version;
    // The references already hold the row's version here, so a caller that gets 2 can still read
    // which version the entry point needs.
    if (row->major * 1000 + row->version > OWN_LEVEL) {
      DebugPrint("%s: %s is %d.%d need %d.%d\n", "WBSOVerifyVersion", name,
                 static_cast<int>(VERSION_MAJOR), static_cast<int>(VERSION_MINOR),
                 static_cast<int>(row->major), static_cast<int>(row->version));
      return 2;
    }
    return 0;
  }
  return 3;
}

void WBSOBlockUnload() { holders++; }

void WBSOAllowUnload() {
  // A release without a matching hold is ignored, which keeps the count from going negative.
  if (holders <= 0) return;
  if (--holders > 0) return;
  DebugOff();
  // Only the release that brings the count to zero gets here. It signals the event, then polls
  // until the event no longer exists, so the call blocks for that long.
  SignalGlobalServerEvent();
  while (GetGlobalServerEvent()) OSSleep(0);
}

int unload_holders() { return holders; }

}  // namespace wscore
