/*
 * Serves one web request by turning its translated path into at most one send call to the server.
 * ProcessFile builds a Road on its stack, and the Road carries the path, the page lock and the
 * result through every step. The result starts as an error and changes only when access is denied
 * or after a send, so an early return or an exception needs no cleanup of its own. A template
 * request passes the access check, then the session, then any posted form, then rendering; each
 * step relies on the one before it.
 */
#include "webagent/PageRoad.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>

#include "webagent/DataAcquisition.h"
#include "webagent/DataGroup.h"
#include "webagent/ExceptionTrace.h"
#include "webagent/FormData.h"
#include "webagent/LanguagePath.h"
#include "webagent/MessageTable.h"
#include "webagent/PageMutex.h"
#include "webagent/PagePaths.h"
#include "webagent/Render.h"
#include "webagent/SnmpSettings.h"

namespace wa {

// Atomic because a signal handler and the shutdown thread write some of these while request
// threads read them without a common lock.
std::atomic<int> inputflag_Bypass{0};
std::atomic<int> DisplayFilename{0};
std::atomic<bool> ShuttingDown{false};

// Flushes after each line, since stdout is fully buffered when redirected to a file and the trace
// would otherwise lag behind the requests.
static void line(const std::string &label, const std::string &value) {
  std::fprintf(stdout, "%s%s\n", label.c_str(), value.c_str());
  std::fflush(stdout);
}

static void display(const std::string &label, const std::string &value) {
  if (DisplayFilename == SWITCH_ON) line(label, value);
}

static bool file_exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The server gets the length by address and the path as a non-const pointer. Its return value is
// dropped, so EXTENSION_DONE means asked, not delivered.
static void send(wscore::IsapiECB *ecb, uint32_t code, const std::string &path) {
  uint32_t length = uint32_t(path.size());
  ecb->ServerSupportFunction(ecb->ConnID, code, nullptr, &length, const_cast<char *>(path.c_str()));
}

// Levels are written group by group while the walk goes on. When a later group fails, the earlier
// ones keep their new levels, so a caller must not use them after false.
bool CheckAccess(wscore::IsapiECB *ecb, std::string &community, bool remote) {
  bool read_write = false;
  if (!remote && !GetCommunityString(community, read_write)) return false;
  for (DataGroup *group = DataGroup::First(); group != nullptr;
       group = DataGroup::Next(group->GetName())) {
    uint32_t flags = 0;
    uint32_t size = 0;
    int32_t ok =
        ecb->ServerSupportFunction(ecb->ConnID, wscore::HSE_REQ_CHECK_SECURITY,
                                   const_cast<char *>(group->GetName().c_str()), &size, &flags);
    if (ok == 0 || (flags & wscore::SECURITY_VALID) == 0 ||
        (flags & (wscore::SECURITY_READ | wscore::SECURITY_WRITE)) == 0) {
      return false;
    }
    // The community caps the server's answer: with a read-only community, a group granted read and
    // write ends with read level 1 and write level 0.
    if (!remote && !read_write) flags &= ~wscore::SECURITY_WRITE;
    group->SetReadLevel((flags & wscore::SECURITY_READ) != 0 ? 1 : 0);
    group->SetWriteLevel((flags & wscore::SECURITY_WRITE) != 0 ? 1 : 0);
  }
  return true;
}

namespace {

// The road's state for one request.
struct Road {
  explicit Road(wscore::IsapiECB *request) : ecb(request) {}

  wscore::IsapiECB *ecb;
  // One template request at a time: the page files of html_data, the data groups' levels, the
  // tags' caches and the shared session are touched only while it is held.
  std::unique_lock<std::recursive_timed_mutex> lock{PageMutex(), std::defer_lock};
  uint32_t result = EXTENSION_ERROR;
  std::string path;
  std::string machine;
  std::string community;
  int timeout = 12;
  int retries = 3;
  bool remote = false;

  // A page generated earlier for the request, sent when it exists (true). A template's page
  // goes out only after the access check: it may have been rendered for someone else.
  bool bypass() {
    std::string candidate = path;
    uint32_t code = wscore::HSE_REQ_SEND_GENERIC_FILE;
    const std::string html_data = GetImagePath() + "/" + LoadString2(IDS_TEMP_SUBDIR);
    bool page = false;  // the candidate is a page file in html_data
    std::string p = path;
    // The directory of the request is dropped: "/a/en/status.tpl" is looked for as "/status" plus
    // the HTML extension, directly below html_data. last_component keeps the leading slash, which
    // serves as the separator.
    if (size_t at = p.find(".tpl"); at != std::string::npos) {
      page = true;
      p.replace(at, 4, LoadString2(IDS_HTML_EXTENSION));
      candidate = html_data + last_component(p);
    }
    if (p.find(".tpf") != std::string::npos) {
      page = true;
      std::string component = last_component(p);
      // erase() throws for a position beyond the end. A last component without a dot gives npos,
      // which min() turns into the size, so nothing is erased.
      component.erase(std::min(component.find('.'), component.size()));
      candidate = html_data + component + LoadString(IDS_FORM_EXTENSION);
      code = wscore::HSE_REQ_SEND_GENERIC_FORM;
    }
    line("sActualFilename = ", candidate);
    line("dwLength_Bypass = ", std::to_string(candidate.size()));
    line("dwRequestType_Bypass = ", std::to_string(code));
    if (!file_exists(candidate)) {
      line("File: " + candidate, "not found, proceed with normal processing...");
      return false;
    }
    // Both outcomes return true, because a refusal also finishes the request; falling through to
    // normal processing would only repeat the check.
    if (page && !CheckAccess(ecb, community, remote)) {
      result = EXTENSION_ACCESS_DENIED;
      return true;
    }
    send(ecb, code, candidate);
    result = EXTENSION_DONE;
    return true;
  }

  static std::string last_component(const std::string &p) {
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? "/" + p : p.substr(slash);
  }

  // Exits without setting the result leave EXTENSION_ERROR. The path is rewritten in place: first
  // the request, then perhaps an error template, then the language version, and at last the
  // rendered page file.
  void run() {
    display("ProcessFile, before mutex_lock: input filename = ", ecb->lpszPathTranslated);
    lock.lock();
    // The server is stopping: the request ends at once rather than hold the agent's data.
    if (ShuttingDown) return;
    path = NormalizeRequestPath(ecb->lpszPathTranslated);
    if (size_t q = path.rfind('?'); q != std::string::npos) path.erase(q);
    display("ProcessFile, normalized and trimmed filename = ", path);
    // Comes before the session and the form, so a page found here is sent without contacting the
    // SNMP agent or reading posted data.
    if (inputflag_Bypass != 0 && bypass()) return;

    if (IsTemplateRequest(path) || IsFragmentRequest(path)) {
      if (!CheckAccess(ecb, community, remote)) {
        result = EXTENSION_ACCESS_DENIED;
        return;
      }
      // Declared in this block so that it outlives the rendering below, which still needs the
      // session.
      SNMPSessionHolder holder;
      SNMPSession *session =
          GetDataAcquisitionSession(holder, machine, community, timeout, retries);
      if (session == nullptr) {
        UseErrorPage(path, IDS_SNMP_ERROR_PAGE);
      } else if (ecb->lpszMethod != nullptr && strcasecmp(ecb->lpszMethod, "POST") == 0) {
        std::string body;
        // The length comes from cbAvailable, so zero bytes in the body are kept. Without data the
        // form is processed with an empty text.
        if (ecb->lpbData != nullptr) {
          body.assign(reinterpret_cast<const char *>(ecb->lpbData), ecb->cbAvailable);
        }
        FormData form(body);
        if (!form.Process(remote, session, "")) {
          UseErrorPage(path, IDS_POST_ERROR_PAGE);
          // Clearing the session is what keeps the error template from being rendered below.
          session = nullptr;
        }
      }
      AddLanguagePath(ecb, path);
      display("ProcessFile, language-path-added filename = ", path);
      // Without a session the error template goes out as it is: the agent renders nothing.
      if (session != nullptr) path = Render(path).RenderTemplate();
    } else {
      lock.unlock();
    }
    if (path.empty()) return;
    uint32_t code = wscore::HSE_REQ_SEND_GENERIC_FILE;
    // The form extension only selects the request type here; the name that is sent carries the
    // HTML extension instead. The replacement counts on an extension of four characters.
    if (size_t frm = path.find(LoadString(IDS_FORM_EXTENSION)); frm != std::string::npos) {
      code = wscore::HSE_REQ_SEND_GENERIC_FORM;
      path.replace(frm, 4, LoadString2(IDS_HTML_EXTENSION));
      display("ProcessFile, HTML-extension filename = ", path);
    }
    if (DisplayFilename == SWITCH_ON) {
      line("ProcessFile, ServerSupportFoundtion call filename = ", path);
      // Three padded labels take 156 characters; a 64-bit length, a 32-bit code, a pointer and two
      // newlines add at most about 50, so 256 is enough.
      char text[256];
      std::snprintf(text, sizeof text, "%52s%zu\n%52s%u\n%52s%p", "dwLength = ", path.size(),
                    "dwRequestType = ", code, "pECB->ConnID = ", static_cast<void *>(ecb->ConnID));
      line(text, "");
    }
    send(ecb, code, path);
    result = EXTENSION_DONE;
  }
};

}  // namespace

// The Road lives outside the try block, so a lock still held at a throw stays held until the
// report is written. No handler changes the result: a throw before the send returns
// EXTENSION_ERROR, and nothing thrown by run() reaches the server.
uint32_t ProcessFile(wscore::IsapiECB *ecb) {
  Road road(ecb);
  const std::string reported = LoadString2(IDS_ERROR_REPORTED) + "main()";
  try {
    road.run();
  } catch (const ExceptionTrace &trace) {
    trace.Report(reported, __LINE__, "PageRoad");
  } catch (const std::exception &e) {
    ExceptionTrace(e, LoadString2(IDS_ERROR_ENCOUNTERED) + "main()", "PageRoad", __LINE__)
        .Report(reported, __LINE__, "PageRoad");
  } catch (...) {
    ExceptionTrace(std::exception(), LoadString2(IDS_ERROR_ENCOUNTERED) + "main()", "PageRoad",
                   __LINE__)
        .Report(reported, __LINE__, "PageRoad");
  }
  return road.result;
}

}  // namespace wa
