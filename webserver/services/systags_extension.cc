// System tags of the extension registry: the registered extensions, their properties with the
// request's rights on them, their status items, and the navigation of the installed agents.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "webserver/core/connection.h"
#include "webserver/core/pool.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/services/agentconfig.h"
#include "webserver/services/extension.h"
#include "webserver/services/formsearch.h"
#include "webserver/services/ini_files.h"
#include "webserver/services/jsescape.h"
#include "webserver/services/systag_support.h"
#include "webserver/services/systags.h"

namespace wssvc {

namespace {

constexpr const char *TAG = "server";

// A null on either side never matches, not even another null.
bool same(const char *a, const char *b) {
  return a && b && strlen(a) == strlen(b) && strcasecmp(a, b) == 0;
}

// The text of the first "ENG" message, "" when there is none.
std::string english(const WBSOMessage *messages, uint32_t count) {
  // Count is only an upper limit; an entry with size 0 ends the table earlier. The language is
  // compared without regard to case.
  for (uint32_t i = 0; messages && i < count && messages[i].Size; i++)
    if (messages[i].Language && strcasecmp(messages[i].Language, "ENG") == 0)
      return text_of(messages[i].Content);
  return "";
}

// Finds the request's extension by name, or returns null. The caller must hold CS_SERVER during
// the call and for as long as it uses the result, because the pointer leads into the shared
// registry.
const WBSOIsapiReference *current_extension(const wscore::WBSORequest *r) {
  const char *name = r->Http.ExtensionName;
  for (const WBSOIsapiReference *e = r->Server->Extensions; e; e = e->Next)
    if (same(e->Name, name)) return e;
  return nullptr;
}

// ObjectIsapiExtension supplies its values by position in this order.
const std::vector<const char *> EXTENSION_FIELDS = {
    "Size",    "Redirect", "Name",        "File",        "Script",
    "UrlBase", "Flags",    "ExtensionId", "Description", "IsapiVersion"};
// The two "Authorized" columns are answers for the current request; the "Access" columns are the
// property's own settings.
const std::vector<const char *> PROPERTY_FIELDS = {
    "Extension",  "Port",           "Name",        "Description",
    "ReadAccess", "ReadAuthorized", "WriteAccess", "WriteAuthorized"};
const std::vector<const char *> STATUS_FIELDS = {"Name", "Description", "Condition", "Status"};

// Holds strings of its own, so an item stays usable after the registry's lock is released.
struct PropertyItem {
  std::string extension, port, name, description;
  uint32_t read, write;
};

// The properties of one extension (or of all), copied out under section 2: the rights are
// asked afterwards, through a call that takes section 2 itself.
std::vector<PropertyItem> properties(const wscore::WBSORequest *r, bool all) {
  std::vector<PropertyItem> items;
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  const WBSOIsapiReference *only = all ? nullptr : current_extension(r);
  // A request outside any registered extension gets an empty list. The walk over all extensions
  // needs no current one.
  if (!all && !only) return items;
  // With all set, the loop follows the registry's list; otherwise the step sets e to null after
  // one pass.
  for (const WBSOIsapiReference *e = all ? r->Server->Extensions : only; e;
       e = all ? e->Next : nullptr) {
    for (uint32_t i = 0; e->Properties && i < e->PropertiesCount && e->Properties[i].Size; i++) {
      const WBSOProperty &p = e->Properties[i];
      items.push_back({e->Name, e->HostInetPort, text_of(p.Name),
                       english(p.Description, p.DescriptionCount), p.ReadAccess, p.WriteAccess});
    }
  }
  return items;
}

// Shared body of the two property tags, which differ in the object's name and in whether one
// extension or all of them are listed. In both cases the rights are those of the current request.
uint32_t property_list(void *context, wscore::WBSOPrintFn print, time_t argument, bool all) {
  TagCall call(context, print, argument);
  if (call.describe()) {
    JsList::constructor(call, all ? "WBSDProperties" : "IsapiProperties", PROPERTY_FIELDS);
    return 0;
  }
  wscore::WBSORequest *r = call.request();
  // Without a server nothing is printed, not even an empty list.
  if (!call.server()) return 0;
  const char *object = all ? "WBSDProperties" : "IsapiProperties";
  JsList list(call, object, object, all ? "WBSDPropertiesCount" : "IsapiPropertiesCount",
              PROPERTY_FIELDS, false);
  // The items are complete and the lock is gone before the first pass, so check_security can take
  // the section itself.
  for (const PropertyItem &p : properties(r, all)) {
    // Builds the property's security key. Port "80", extension "/app" and property "Users" give
    // ":80/app/Users".
    std::string key = ":" + p.port + p.extension + "/" + p.name;
    uint32_t rights = check_security(r, key.c_str());
    // All bits of the mask must be present. One lookup of the rights therefore answers both the
    // read and the write column.
    auto yes = [rights](uint32_t bits) { return (rights & bits) == bits ? "yes" : "no"; };
    list.add({js_string(p.extension), js_string(p.port), js_string(p.name),
              js_string(p.description), js_number(p.read), js_string(yes(RIGHTS_READ_ONLY)),
              js_number(p.write), js_string(yes(RIGHTS_WRITE_ONLY))});
  }
  list.finish();
  return changed_since(call);
}

}  // namespace

// Copies the whole registry into rows under the lock and prints them afterwards, so the print
// function is not called with the server's section held.
uint32_t ObjectIsapiExtension(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (call.describe()) {
    JsList::constructor(call, "IsapiExtension", EXTENSION_FIELDS);
    return 0;
  }
  wscore::WBSOServer *s = call.server();
  if (!s) return 0;
  std::vector<std::vector<JsValue>> items;
  {
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    for (const WBSOIsapiReference *e = s->Extensions; e; e = e->Next)
      items.push_back(
          {js_number(e->Size), js_string(e->Redirect), js_string(e->Name), js_string(e->File),
           js_string(e->Script), js_string(with_slashes(e->UrlBase)), js_number(e->Flags),
           js_string(e->ExtensionId), js_string(english(e->Description, e->DescriptionCount)),
           js_string(e->Version.Description)});
  }
  JsList list(call, "IsapiExtension", "IsapiExtension", "IsapiExtensionCount", EXTENSION_FIELDS,
              false);
  for (const auto &item : items) list.add(item);
  list.finish();
  return changed_since(call);
}

uint32_t ObjectIsapiProperties(void *context, wscore::WBSOPrintFn print, time_t argument) {
  return property_list(context, print, argument, false);
}

uint32_t ObjectWBSDProperties(void *context, wscore::WBSOPrintFn print, time_t argument) {
  return property_list(context, print, argument, true);
}

// Lists the status items of the current extension only. If the request belongs to no registered
// extension, the list is written without rows.
uint32_t ObjectIsapiStatus(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (call.describe()) {
    JsList::constructor(call, "IsapiStatus", STATUS_FIELDS);
    return 0;
  }
  wscore::WBSORequest *r = call.request();
  if (!call.server()) return 0;
  std::vector<std::vector<JsValue>> items;
  {
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    // Lookup and copying share one lock, because the extension pointer may not be used after the
    // section is released. An item with size 0 ends the table before its count is reached.
    if (const WBSOIsapiReference *e = current_extension(r))
      for (uint32_t i = 0; e->Status && i < e->StatusCount && e->Status[i].Size; i++)
        items.push_back(
            {js_string(text_of(e->Status[i].Name)),
             js_string(english(e->Status[i].Description, e->Status[i].DescriptionCount)),
             js_number(e->Status[i].Condition), js_number(e->Status[i].Status)});
  }
  JsList list(call, "IsapiStatus", "IsapiStatus", "IsapiStatusCount", STATUS_FIELDS, false);
  for (const auto &item : items) list.add(item);
  list.finish();
  return changed_since(call);
}

// Prints the name recorded in the request and does not look it up in the registry.
uint32_t StringIsapiAlias(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (described(call, " Returns the name of the current extension.")) return 0;
  if (const wscore::WBSORequest *r = call.request()) call.value(r->Http.ExtensionName);
  return 1;
}

uint32_t StringCheckSecurity(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  // The tag's syntax is written with character references because the description is shown as
  // HTML.
  if (described(call,
                "&lt;!.StringCheckSecurity=[property]&gt;<br>Returns the rights of the "
                "user on a property: ReadWrite, ReadOnly, WriteOnly, NoAccess or "
                "NoPropertyFound."))
    return 0;
  const char *p = call.parameter();
  wscore::WBSORequest *r = call.request();
  // Without a parameter, a request or its control block the tag prints nothing, which differs from
  // the "NoPropertyFound" answer.
  if (!p || !r || !r->Http.Ecb) return 1;
  // The value is compared as a whole, not bit by bit, so each result gives exactly one word. Zero,
  // for an unknown property, is distinct from RIGHTS_NONE, for a known one without access; other
  // combinations print nothing.
  switch (check_security(r, p)) {
    case RIGHTS_READ_WRITE:
      call.text("ReadWrite");
      break;
    case RIGHTS_READ_ONLY:
      call.text("ReadOnly");
      break;
    case RIGHTS_WRITE_ONLY:
      call.text("WriteOnly");
      break;
    case RIGHTS_NONE:
      call.text("NoAccess");
      break;
    case 0:
      call.text("NoPropertyFound");
      break;
    default:
      break;
  }
  return 1;
}

// Writes one script block: comment lines describing each agent and its ini files, with the
// contents of each navigation file in between as live script. The configuration is copied under
// the lock, and the files are read after its release, so disk access does not hold up the server.
uint32_t ObjectNavigationTag(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (described(call, " Lists the components and navigation files of every extension.")) return 0;
  wscore::WBSOServer *s = call.server();
  if (!s) return 0;
  // A local copy of one agent. Each inner vector holds one ini file's values in the order of KEYS.
  struct Shown {
    std::string name, directory;
    std::vector<std::vector<std::string>> files;  // the eight lines' values
  };
  std::vector<Shown> agents;
  {
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    for (auto *a = static_cast<const AgentConfiguration *>(s->AgentConfiguration); a; a = a->next) {
      Shown shown{a->Name, a->Directory, {}};
      // The values must keep the order of KEYS, as they are paired with it by index when printed.
      // The navigation file is at index 4, where it is picked out again below.
      for (const AgentIniFile *f = a->files; f; f = f->next)
        shown.files.push_back({f->FileName, text_of(f->Name), text_of(f->Description),
                               text_of(f->Version), text_of(f->NavigationFile),
                               text_of(f->HelpContents), text_of(f->HelpIndex),
                               text_of(f->HelpMap)});
      agents.push_back(std::move(shown));
    }
  }
  // Adding a key means adding a value at the same place in the copy above, and checking the index
  // used for the navigation file.
  static const char *const KEYS[] = {"IniFileName",    "Name",         "Description", "Version",
                                     "NavigationFile", "HelpContents", "HelpIndex",   "HelpMap"};
  call.text("<SCRIPT LANGUAGE=JavaScript>\r\n<!--\r\n// START <ObjectNavigationTag>\r\n");
  for (const Shown &a : agents) {
    // Comment lines: a value must not end the comment's line.
    call.print(call.form, "// WBSOName=%s  UrlBase=%s\r\n", js_escape(a.name).c_str(),
               js_escape(a.directory).c_str());
    for (const auto &f : a.files) {
      for (size_t i = 0; i < f.size(); i++)
        call.print(call.form, "//   %s=%s\r\n", KEYS[i], js_escape(f[i]).c_str());
      // The file name comes from the agent's ini file and is joined to the agent's directory, so
      // it is checked as a relative name before anything is opened.
      const std::string &nav = f[4];
      std::string path = a.directory + "/" + nav;
      // Stays null when the name is empty, when it is refused, or when the file cannot be read.
      // All three cases end in the same "Not Found" line.
      char *text = nullptr;
      if (!nav.empty() && !unsafe_relative_name(nav.c_str(), nav.size()))
        text = VltWbsoReadIniFile(s, path.c_str());
      if (text) {
        // Printed unescaped, since the text is meant to run as part of the script. The line break
        // after it keeps the next comment line from joining a last line without a newline.
        call.text(text);
        call.text("\r\n");
        // The text belongs to the caller and is freed on each pass, so it does not pile up over
        // many agents.
        wscore::VltWbsoFreeMemory(text, TAG, __LINE__);
      } else {
        call.print(call.form, "//   NavigationFile=%s Not Found\r\n", js_escape(nav).c_str());
      }
    }
  }
  call.text("// END <ObjectNavigationTag>\r\n-->\r\n</SCRIPT>\r\n");
  return 0;
}

}  // namespace wssvc
