#include "webagent/Extension.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>

#include "runtime/snmpclient.h"
#include "webagent/Errors.h"
#include "webagent/ExceptionReportHTML.h"
#include "webagent/ExceptionTrace.h"
#include "webagent/MIBNode.h"
#include "webagent/MessageTable.h"
#include "webagent/PageMutex.h"
#include "webagent/PagePaths.h"
#include "webagent/PageRoad.h"
#include "webagent/SnmpSettings.h"
#include "webagent/StartupLog.h"

namespace wa {

static ExceptionReportHTML html_report;

// Reports a standard exception caught in one of the agent's own entry points.
static void report(const std::exception &e, const char *where) {
  ExceptionTrace(e, LoadString2(IDS_ERROR_ENCOUNTERED) + where, "Extension", __LINE__)
      .Report(LoadString2(IDS_ERROR_REPORTED) + where, __LINE__, "Extension");
}

bool InitializeAgent() {
  SetExceptionReport(&html_report);
  SetShowLocation(true);
  try {
    const std::string root = LoadPath(IDS_DEFAULT_ROOT);
    if (LoadString2(IDS_DEFAULT_ROOT).empty()) {
      ThrowDirectoryError(IDS_SYS_DIR_NOT_FOUND, __LINE__, "Extension");
    }
    SetStartupLogPath(root);
    CreateTempDirectory(root);
    InitializeData(root);
    rt::init_snmp_appname("sbxwebd");
    std::string community;
    bool writable = false;
    return GetCommunityString(community, writable);
  } catch (const std::exception &e) {
    report(e, "InitializeAgent()");
    return false;
  }
}

bool UninitializeAgent() {
  // A request that still renders when the server has stopped gets a moment to end; past it the
  // data stays under it (the process is about to end anyway).
  std::unique_lock<std::recursive_timed_mutex> pages(PageMutex(), std::defer_lock);
  if (!pages.try_lock_for(std::chrono::seconds(1))) return false;
  try {
    UninitializeData();
    return true;
  } catch (const std::exception &e) {
    report(e, "UninitializeAgent()");
    return false;
  }
}

int GetExtensionVersion(wssvc::WBSOExtensionVersion *version) {
  version->Version = MakeVersion(2, 0);
  std::snprintf(version->Description, sizeof version->Description, "%s", "Orvanta Web Agent");
  return 1;
}

uint32_t HttpExtensionProc(wscore::IsapiECB *ecb) {
  if (ecb == nullptr || ecb->lpszPathTranslated == nullptr) return EXTENSION_ERROR;
  return ProcessFile(ecb);
}

int TerminateExtension(uint32_t /*flags*/) { return 1; }

}  // namespace wa
