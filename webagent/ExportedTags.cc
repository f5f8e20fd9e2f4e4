#include "webagent/ExportedTags.h"

#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/log.h"
#include "webagent/Component.h"
#include "webagent/DataAcquisition.h"
#include "webagent/DataGroup.h"
#include "webagent/MessageTable.h"
#include "webagent/PageMutex.h"
#include "webagent/PageRoad.h"
#include "webagent/SnmpSettings.h"
#include "webagent/TagRegistry.h"
#include "webagent/VeltraTagAbstract.h"
#include "webserver/core/connection.h"
#include "webserver/core/isapi.h"

namespace wa {

namespace {

// The control block of the request whose page is being rendered; null outside a request.
wscore::IsapiECB *request_block(void *context) {
  auto *form = static_cast<wssvc::FormRequest *>(context);
  if (form == nullptr || form->Request == nullptr) return nullptr;
  wscore::IsapiECB *ecb = form->Request->Http.Ecb;
  return wscore::IsapiECBValid(ecb) ? ecb : nullptr;
}

// The tag's own argument, "a&b.raw", through server-support request 2008; null when none.
const char *form_value(wscore::IsapiECB *ecb) {
  const char *text = nullptr;
  if (!ecb->ServerSupportFunction(ecb->ConnID, wscore::HSE_REQ_GET_FORM_VALUE, nullptr, nullptr,
                                  &text))
    return nullptr;
  return text;
}

std::vector<std::string> split_names(const std::string &text) {
  std::vector<std::string> names;
  size_t start = 0;
  for (size_t amp; (amp = text.find('&', start)) != std::string::npos; start = amp + 1)
    names.push_back(text.substr(start, amp - start));
  names.push_back(text.substr(start));
  return names;
}

// "name.raw" and "name.access" choose the mode, exactly as written; any other suffix is
// dropped with the plain mode.
int cut_mode(std::string &name) {
  size_t dot = name.find('.');
  if (dot == std::string::npos) return TAG_MODE_NORMAL;
  std::string suffix = name.substr(dot + 1);
  name.resize(dot);
  if (suffix == LoadString(IDS_TAGMODE_RAW)) return TAG_MODE_RAW;
  if (suffix == LoadString(IDS_TAGMODE_ACCESS)) return TAG_MODE_ACCESS;
  return TAG_MODE_NORMAL;
}

// Gives every data group the rights of the calling request, as the page road does for its own
// pages: a page of another extension shows only the groups its user may read. The property is
// named with the agent's own extension, whichever extension serves the page.
void apply_request_rights(wscore::IsapiECB *ecb) {
  std::string community;
  bool writable = false;
  if (!GetCommunityString(community, writable)) writable = false;
  const std::string extension = "/" + LoadString2(IDS_ISAPI_SUBDIR);
  for (DataGroup *group = DataGroup::First(); group; group = DataGroup::Next(group->GetName())) {
    std::string key = ":-1" + extension + "/" + group->GetName();
    uint32_t size = 0;
    uint32_t flags = 0;
    if (!ecb->ServerSupportFunction(ecb->ConnID, wscore::HSE_REQ_CHECK_SECURITY, key.data(), &size,
                                    &flags) ||
        !(flags & wscore::SECURITY_VALID))
      flags = 0;
    group->SetReadLevel((flags & wscore::SECURITY_READ) ? 1 : 0);
    group->SetWriteLevel((flags & wscore::SECURITY_WRITE) && writable ? 1 : 0);
  }
}

void print_text(void *context, wscore::WBSOPrintFn print, const std::string &text) {
  if (!text.empty()) print(context, "%s", text.c_str());
}

void print_components(void *context, wscore::WBSOPrintFn print) {
  const std::string name = LoadString(IDS_EXPTAG_INSTCOMP);
  const char *n = name.c_str();
  print(context, "%s=new Array;\n", n);
  print(context,
        "function c%s(path,file,name,mfr,ver,lnk,desc,mib,menu,cntnts,idx,map)\n{\n"
        "this.path=path;this.file=file;this.name=name;this.mfr=mfr;this.lnk=lnk;this.desc=desc;"
        "this.mib=mib;this.menu=menu;this.cntnts=cntnts;this.idx=idx;this.map=map;\n}\n",
        n);
  const char *path = Component::GetPath().c_str();
  for (const auto &c : Component::List()) {
    print(context,
          "%s[%s.length]=new c%s('%s','%s','%s','%s','%s','%s','%s','%s','%s','%s','%s','%s');\n",
          n, n, n, path, c->GetFile().c_str(), c->GetName().c_str(), c->GetMfr().c_str(),
          c->GetVer().c_str(), c->GetLnk().c_str(), c->GetDesc().c_str(), c->GetMib().c_str(),
          c->GetMenu().c_str(), c->GetCntnts().c_str(), c->GetIdx().c_str(), c->GetMap().c_str());
  }
}

constexpr const char *NO_SESSION = "Unable to create SNMP session<br>";

void print_tags(void *context, wscore::WBSOPrintFn print) {
  wscore::IsapiECB *ecb = request_block(context);
  if (ecb == nullptr) return;
  const char *text = form_value(ecb);
  if (text == nullptr) return;
  std::vector<std::string> names = split_names(text);
  if (print == nullptr || ShuttingDown.load()) return;

  std::lock_guard<std::recursive_timed_mutex> hold(PageMutex());
  try {
    SNMPSessionHolder holder;
    if (GetDataAcquisitionSession(holder, "", "", 0, 0) == nullptr) {
      print(context, "%s", NO_SESSION);
      return;
    }
  } catch (const std::exception &e) {  // no community
    rt::agentlog_printf("SNMPTags: %s\n", e.what());
    print(context, "%s", NO_SESSION);
    return;
  }
  std::ostringstream out;
  try {
    apply_request_rights(ecb);
    for (std::string &name : names) {
      int mode = cut_mode(name);
      if (VeltraTagAbstract *tag = FindTagByName(name)) tag->Render(out, mode);
    }
  } catch (const std::exception &e) {
    // What was rendered is shown; the rest of the page is the server's and goes on.
    rt::agentlog_printf("SNMPTags: %s\n", e.what());
  }
  print_text(context, print, out.str());
}

// No exception may reach the server's template engine, which is no C++ caller of ours.
template <typename Body>
uint32_t guarded(const char *tag, Body body) {
  try {
    body();
  } catch (const std::exception &e) {
    rt::agentlog_printf("%s: %s\n", tag, e.what());
  } catch (...) {
    rt::agentlog_printf("%s: unknown exception\n", tag);
  }
  return 1;
}

}  // namespace

uint32_t InstalledComponentsTag(void *context, wscore::WBSOPrintFn print, time_t) {
  if (print == nullptr) return 1;
  return guarded("InstalledComponents", [&] { print_components(context, print); });
}

uint32_t SNMPTagsTag(void *context, wscore::WBSOPrintFn print, time_t) {
  return guarded("SNMPTags", [&] { print_tags(context, print); });
}

const wssvc::WBSOHtmlTag *ExportedTagTable() {
  // Built once and kept: the server's export table points at these names.
  static const std::string *names[] = {new std::string(LoadString(IDS_EXPTAG_INSTCOMP)),
                                       new std::string(LoadString(IDS_EXPTAG_SNMPTAGS))};
  static const wssvc::WBSOHtmlTag table[] = {{names[0]->c_str(), InstalledComponentsTag},
                                             {names[1]->c_str(), SNMPTagsTag},
                                             {nullptr, nullptr}};
  return table;
}

}  // namespace wa
