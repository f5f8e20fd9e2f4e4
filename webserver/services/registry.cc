// Registration and lookup of extensions.
#include "webserver/services/registry.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "webserver/core/connection.h"
#include "webserver/core/debug.h"
#include "webserver/core/ident.h"
#include "webserver/core/ospath.h"
#include "webserver/core/pool.h"
#include "webserver/core/pool_string.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/services/exfile.h"
#include "webserver/services/extension_files.h"
#include "webserver/services/extension_lists.h"
#include "webserver/services/path.h"
#include "webserver/services/procfile.h"

namespace wssvc {

namespace {

constexpr const char *TAG = "register";

// Supplies the last characters of the time part in ExtensionId, so that entries made within the
// same second get different ones.
uint32_t registration_counter;  // under section 2

void dotted(const wscore::WBSOServer *server, char *out, size_t size) {
  // The bytes are printed in memory order, which gives the usual notation as long as HostNetIp is
  // kept in network byte order.
  const auto *ip = reinterpret_cast<const uint8_t *>(&server->HostNetIp);
  snprintf(out, size, "%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
}

// Leading part of text up to its end or a "/", case ignored.
bool leads(const char *part, const char *text) {
  // The character after the match must end the text or be a slash: "/Demo" leads "/demo/page" but
  // not "/Demo2". The length is compared before text[n] is read, so the index stays within the
  // text.
  size_t n = strlen(part);
  return wscore::OSStrnicmp(part, text, static_cast<int>(n)) == 0 && strlen(text) >= n &&
         (text[n] == '\0' || text[n] == '/');
}

// Fills what a probe leaves empty from the server state; the full path into full.
void complete_probe(wscore::WBSOServer *server, WBSOIsapiReference *p, std::string *full) {
  if (p->Name[0] != '/') {
    // A separate buffer is needed because snprintf may not read from the array it writes to.
    char moved[EXTENSION_TEXT_SIZE];
    snprintf(moved, sizeof moved, "/%.258s", p->Name);
    memcpy(p->Name, moved, sizeof moved);
  }
  // A Name that already carries a proxy prefix sets the owner itself. For
  // "/Proxy/10_0_0_5/8080/Demo" the prefix is 20 characters, Redirect becomes
  // "/Proxy/10_0_0_5/8080" and the full path is the Name unchanged. A plain "/Demo" gets Redirect
  // put in front instead.
  size_t prefix = ParseProxyUrl(p->Name, nullptr, nullptr);
  if (prefix > 0)
    snprintf(p->Redirect, sizeof p->Redirect, "%.*s", static_cast<int>(prefix), p->Name);
  if (!p->HostName[0]) snprintf(p->HostName, sizeof p->HostName, "%s", server->HostName);
  if (!p->HostInetAddress[0]) dotted(server, p->HostInetAddress, sizeof p->HostInetAddress);
  if (!p->HostInetPort[0])
    snprintf(p->HostInetPort, sizeof p->HostInetPort, "%d",
             static_cast<int>(server->Port & wscore::PORT_MASK));
  // Address and port must be filled in by now, as they make up the prefix. Dots turn into
  // underscores to give the form that ParseProxyUrl reads.
  if (!p->Redirect[0]) {
    snprintf(p->Redirect, sizeof p->Redirect, "/Proxy/%s/%s", p->HostInetAddress, p->HostInetPort);
    for (char *c = p->Redirect; *c; c++)
      if (*c == '.') *c = '_';
  }
  // Here an empty DeviceId still means that the probe belongs to this process and uses
  // ExtensionBase. Filling in DeviceId before this step would give every such probe its Redirect
  // as UrlBase.
  if (!p->UrlBase[0])
    snprintf(p->UrlBase, sizeof p->UrlBase, "%s",
             p->DeviceId[0] ? p->Redirect : server->StartupConfig->ExtensionBase);
  if (!p->DeviceId[0]) snprintf(p->DeviceId, sizeof p->DeviceId, "%s", server->DeviceId);
  *full = prefix > 0 ? std::string(p->Name) : std::string(p->Redirect) + p->Name;
}

uint32_t registry_size(const wscore::WBSOServer *server) {
  uint32_t n = 0;
  for (const WBSOIsapiReference *e = server->Extensions; e; e = e->Next) n++;
  return n;
}

PoolPlace server_place(wscore::WBSOServer *server) {
  return {&server->PoolRoot, &server->PoolGroup};
}

// A null list in the entry means "take the probe's". The registration code relies on this: it
// empties the lists that are to be replaced, and lists still present are kept. The copies are made
// in the server's pool, so the caller's tables may go away afterwards.
void copy_missing_lists(wscore::WBSOServer *server, WBSOIsapiReference *e,
                        const WBSOIsapiReference *probe) {
  if (!e->Description && probe->Description) {
    e->Description =
        VltWbsoCopyWBSOMessage(server_place(server), probe->Description, probe->DescriptionCount);
    e->DescriptionCount = probe->DescriptionCount;
  }
  if (!e->Properties && probe->Properties) {
    e->Properties =
        CopyWBSOProperty(server_place(server), probe->Properties, probe->PropertiesCount);
    e->PropertiesCount = probe->PropertiesCount;
  }
  if (!e->Status && probe->Status) {
    e->Status = CopyWBSOStatus(server_place(server), probe->Status, probe->StatusCount);
    e->StatusCount = probe->StatusCount;
  }
}

}  // namespace

size_t ParseProxyUrl(const char *url, uint8_t *address, uint32_t *port) {
  // Case is ignored for the word, but the rest must match exactly. "/Proxy/10_0_0_5/8080/Demo"
  // gives 10, 0, 0, 5, port 8080 and length 20, without the slash that follows the port.
  if (!url || wscore::OSStrnicmp(url, "/Proxy/", 7) != 0) return 0;
  const char *p = url + 7;
  uint32_t parts[4];
  for (int i = 0; i < 4; i++) {
    if (!isdigit(static_cast<unsigned char>(*p))) return 0;
    uint32_t v = 0;
    while (isdigit(static_cast<unsigned char>(*p))) {
      v = v * 10 + static_cast<uint32_t>(*p++ - '0');
      // Testing after each digit also keeps v from overflowing, however many digits the text has.
      if (v > 255) return 0;
    }
    parts[i] = v;
    // The first three numbers must end in '_' and the fourth in '/'.
    if (*p != (i < 3 ? '_' : '/')) return 0;
    p++;
  }
  if (!isdigit(static_cast<unsigned char>(*p))) return 0;
  uint32_t v = 0;
  while (isdigit(static_cast<unsigned char>(*p))) {
    v = v * 10 + static_cast<uint32_t>(*p++ - '0');
    if (v > 65535) return 0;
  }
  // The port has to be a complete path segment, so "8080x" is no prefix.
  if (*p != '/' && *p != '\0') return 0;
  // The outputs are written after the whole prefix has been accepted; a failed parse leaves them
  // untouched.
  if (address)
    for (int i = 0; i < 4; i++) address[i] = static_cast<uint8_t>(parts[i]);
  if (port) *port = v;
  return static_cast<size_t>(p - url);
}

// Must produce the same text as the default Redirect in complete_probe, or prefixes of this
// process would no longer compare equal.
void own_redirect(wscore::WBSOServer *server, char *out, size_t size) {
  const auto *ip = reinterpret_cast<const uint8_t *>(&server->HostNetIp);
  snprintf(out, size, "/Proxy/%d_%d_%d_%d/%d", ip[0], ip[1], ip[2], ip[3],
           static_cast<int>(server->Port & wscore::PORT_MASK));
}

// Walks the whole list and remembers one candidate for each kind of match, then picks by rank:
// script, full path, Name, root. If several entries match in the same way, the one furthest down
// the list wins. The probe is changed, since its empty fields are filled in first.
WBSOIsapiReference *FindIsapi(wscore::WBSOServer *server, WBSOIsapiReference *probe,
                              WBSOIsapiReference **tail, uint32_t flags) {
  std::string full;
  complete_probe(server, probe, &full);
  std::string root = std::string(probe->Redirect) + "/";
  WBSOIsapiReference *slash = nullptr, *script = nullptr, *name = nullptr, *whole = nullptr;
  WBSOIsapiReference *last = nullptr;
  for (WBSOIsapiReference *e = server->Extensions; e;) {
    std::string candidate = std::string(e->Redirect) + e->Name;
    bool full_match = leads(candidate.c_str(), full.c_str());
    // In registration mode an entry with the same Name under another Redirect is stale and is
    // dropped. "/" is exempt, because each server process has a root extension of its own.
    if (flags == 0 && !full_match && strcmp(e->Name, "/") != 0 &&
        wscore::OSStricmp(e->Name, probe->Name) == 0) {
      wscore::DebugPrint("FindIsapi: Remove Duplicate Isapi! '%s%s'", e->Redirect, e->Name);
      // The removal frees e and returns its successor, so the loop must continue from that.
      // Skipping the rest of the body also keeps last from pointing at freed memory.
      e = RemoveIsapiReference(server, e);
      continue;
    }
    if (wscore::OSStricmp(candidate.c_str(), root.c_str()) == 0) slash = e;
    // Without the test for an empty Script, a probe that has none would match the first entry that
    // has none either.
    if (e->Script[0] && wscore::OSStricmp(e->Script, probe->Script) == 0) script = e;
    if (leads(e->Name, probe->Name)) name = e;
    if (full_match) whole = e;
    last = e;
    e = e->Next;
  }
  if (tail) *tail = last;
  if (script) return script;
  if (whole) return whole;
  if ((flags & FIND_NAME) && name) return name;
  if (flags & FIND_SLASH) return slash;
  return nullptr;
}

int VltWbsoRegisterIsapiReference(wscore::WBSOServer *server, WBSOIsapiReference *probe,
                                  WBSOIsapiReference **out) {
  if (out) *out = nullptr;
  if (!probe) return 2;
  WBSOIsapiReference *tail = nullptr;
  // Mode 0 may remove entries, so tail describes the list as it is after that.
  WBSOIsapiReference *e = FindIsapi(server, probe, &tail, 0);
  bool is_new = e == nullptr;
  if (e) {
    // Lists are given up where the probe brings new ones; a probe without them leaves the old ones
    // in force. Name, Redirect and ExtensionId of an existing entry stay as they were.
    if (probe->Description) VltWbsoFreeWBSOMessage(&e->Description, &e->DescriptionCount);
    if (probe->Properties) FreeWBSOProperty(&e->Properties, &e->PropertiesCount);
    if (probe->Status) FreeWBSOStatus(&e->Status, &e->StatusCount);
    memcpy(e->File, probe->File, sizeof e->File);
    memcpy(e->Script, probe->Script, sizeof e->Script);
    memcpy(e->UrlBase, probe->UrlBase, sizeof e->UrlBase);
    e->Flags = probe->Flags;
    // "-1" marks an entry of this process. An update can set that mark, but any other port in the
    // probe is ignored.
    if (strcmp(probe->HostInetPort, "-1") == 0)
      snprintf(e->HostInetPort, sizeof e->HostInetPort, "-1");
  } else {
    // Tested after the search, so a full registry still accepts updates of entries it has.
    if (registry_size(server) >= REGISTRY_MAX_ENTRIES) return 1;
    e = static_cast<WBSOIsapiReference *>(wscore::VltWbsoCallocMemory(
        &server->PoolRoot, &server->PoolGroup, 1, sizeof(WBSOIsapiReference), TAG, __LINE__));
    *e = *probe;
    // The assignment above copied the whole probe, including its Size and Next, so both are set
    // again for the new entry.
    e->Size = sizeof(WBSOIsapiReference);
    e->Next = nullptr;
    if (!e->ExtensionId[0]) {
      char now[8], counter[4];
      wscore::EncodeBase32(static_cast<uint32_t>(time(nullptr)), now, 6);
      wscore::EncodeBase32(registration_counter++, counter, 2);
      // The entry's own address is part of the id, which is why the id cannot be built before the
      // memory is allocated.
      snprintf(e->ExtensionId, sizeof e->ExtensionId, "%s:%6.6s%2.2s:%p", server->DeviceId, now,
               counter, static_cast<void *>(e));
    }
    // The copied pointers still lead to the caller's tables. They must be null before
    // copy_missing_lists runs, which would otherwise take them for lists of the entry's own and
    // leave them dangling once the caller returns.
    e->Description = nullptr;
    e->DescriptionCount = 0;
    e->Properties = nullptr;
    e->PropertiesCount = 0;
    e->Status = nullptr;
    e->StatusCount = 0;
    if (tail)
      tail->Next = e;
    else
      server->Extensions = e;
    wscore::DebugPrint("VltWbsoRegisterIsapiReference[%dw]: adding '%s%s'", server->ListenSocket,
                       e->Redirect, e->Name);
  }
  copy_missing_lists(server, e, probe);
  LoadIsapiReference(server, e, probe->HttpExtensionProc, is_new ? 1 : 0);
  // Entries marked "-1" neither request a registration nor touch the configuration time.
  if (strcmp(e->HostInetPort, "-1") != 0) {
    server->Flags |= wscore::SERVER_REGISTER_REQUESTED;
    VltWbsoUpdateConfigurationTime(server, 0);
  }
  wscore::DebugPrint("VltWbsoRegisterIsapiReference[%dw]: %s\nUrlBase: %s/", server->ListenSocket,
                     e->Name, e->UrlBase);
  if (out) *out = e;
  return 0;
}

int WBSORegisterIsapiExtension(wscore::WBSOServer *server, const WBSOIsapiExtension *extension) {
  // Name is used as a C string from here on, so a field without a terminator is refused along with
  // an empty one.
  if (!server || !extension || extension->Size != sizeof(WBSOIsapiExtension) ||
      extension->Name[0] == '\0' || !memchr(extension->Name, '\0', sizeof extension->Name))
    return 2;
  // Starts zeroed, so the fields that the extension record lacks, such as Redirect and DeviceId,
  // are empty and get their defaults in complete_probe.
  WBSOIsapiReference probe{};
  static_cast<WBSOIsapiExtension &>(probe) = *extension;
  probe.Size = sizeof(WBSOIsapiReference);
  // Unlike Name, these fields are cut at their last byte rather than refused.
  probe.UrlBase[sizeof probe.UrlBase - 1] = '\0';
  probe.File[sizeof probe.File - 1] = '\0';
  probe.Script[sizeof probe.Script - 1] = '\0';
  for (char *c = probe.UrlBase; *c; c++)
    if (*c == '\\') *c = '/';
  // Paths are later joined with a slash, so trailing ones are removed: "\web\" becomes "/web/"
  // above and "/web" here. A base of slashes alone ends up empty.
  for (size_t n = strlen(probe.UrlBase);
       n > 0 && (probe.UrlBase[n - 1] == '/' || probe.UrlBase[n - 1] == '\\');)
    probe.UrlBase[--n] = '\0';
  if (server->StartupConfig->Flags.get() & wscore::STARTUP_HIDDEN_EXTENSIONS)
    probe.Flags |= EXTENSION_HIDDEN;
  DumpIsapiExtension("WBSORegisterIsapiExtension", extension);
  // Held across the search and the insertion, so that two threads cannot add the same extension
  // twice.
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  int result = VltWbsoRegisterIsapiReference(server, &probe, nullptr);
  server->Registered = 0;
  return result;
}

void LoadIsapiReference(wscore::WBSOServer *server, WBSOIsapiReference *e,
                        wscore::HttpExtensionProcFn procedure, int is_new) {
  bool bound = false;
  // An entry with a File and no procedure stays unbound even if the caller offers one.
  if (!e->HttpExtensionProc && e->File[0]) {
    // No library is ever loaded: a name read from a file must not choose code to run.
    wscore::DebugPrint("LoadIsapiReference[%dw]: '%s' not loaded", server->ListenSocket, e->File);
  } else if (!e->HttpExtensionProc && procedure) {
    e->HttpExtensionProc = procedure;
    bound = true;
  }
  // A lookup of an unbound entry arrives here with no procedure and is_new 0. Returning now keeps
  // such requests from rewriting the extension file.
  if (!bound && !is_new) return;
  if (e->GetExtensionVersion) e->GetExtensionVersion(&e->Version);
  VltWbsoSaveIsapiExtension(server);
}

WBSOIsapiReference *FindIsapiForUrl(wscore::WBSOServer *server, const char *url) {
  // The URL takes the place of the Name, and a null or empty one becomes "/" in complete_probe.
  // The probe gets this process's own prefix unless the URL has one.
  WBSOIsapiReference probe{};
  probe.Size = sizeof probe;
  snprintf(probe.Name, sizeof probe.Name, "%s", url ? url : "");
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  // Both flags are set, which also turns off the removal of duplicates. "/Demo/page" finds this
  // process's "/Demo" by full path, else another owner's "/Demo" by Name, else this process's
  // root.
  WBSOIsapiReference *e = FindIsapi(server, &probe, nullptr, FIND_SLASH | FIND_NAME);
  // A foreign entry has no entry point here; the proxy extension binds its forwarding
  // procedure once it exists, until then the entry is returned unbound.
  if (e && !e->HttpExtensionProc) LoadIsapiReference(server, e, nullptr, 0);
  return e;
}

WBSOIsapiReference *AutoRegisterIsapi(wscore::WBSORequest *request) {
  wscore::WBSOServer *server = request->Server;
  const char *script = request->Http.ScriptName;
  // Refusing ".." keeps the joined path below ExtensionBase.
  if (!script || script[0] != '/' || strstr(script, "..")) return nullptr;
  WBSOIsapiReference probe{};
  probe.Size = sizeof probe;
  const char *base = server->StartupConfig->ExtensionBase;
  // The result is tested below, because a cut-off path could name a different file. lstat does not
  // follow a link in the last component, so a symbolic link is not accepted as a regular file.
  int n = snprintf(probe.File, sizeof probe.File, "%s%s", base, script);
  struct stat st;
  // Only a script that the installation put below ExtensionBase is registered, so requests
  // cannot fill the registry with names of their own.
  if (n < 0 || static_cast<size_t>(n) >= sizeof probe.File || lstat(probe.File, &st) != 0 ||
      !S_ISREG(st.st_mode))
    return nullptr;
  size_t directory_size = sizeof probe.Name;
  if (!OSSplitPath(script, nullptr, nullptr, probe.Name, &directory_size, nullptr, nullptr, nullptr,
                   nullptr))
    return nullptr;
  size_t length = strlen(probe.Name);
  // Names are stored without a trailing slash, since leads expects the slash in the text after the
  // match: "/demo/" becomes "/demo". A lone "/" is kept.
  if (length > 1 && probe.Name[length - 1] == '/') probe.Name[length - 1] = '\0';
  snprintf(probe.Script, sizeof probe.Script, "%s", script);
  n = snprintf(probe.UrlBase, sizeof probe.UrlBase, "%s/%s", base,
               probe.Name[0] == '/' ? probe.Name + 1 : probe.Name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof probe.UrlBase) return nullptr;
  WBSOIsapiReference *e = nullptr;
  // The file tests above run without the lock, so disk access does not block other users of the
  // registry.
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  if (VltWbsoRegisterIsapiReference(server, &probe, &e) != 0) return nullptr;
  return e;
}

WBSOIsapiReference *RemoveIsapiReference(wscore::WBSOServer *server, WBSOIsapiReference *entry) {
  // Walks the links rather than the entries, so the head of the list needs no case of its own. An
  // entry that is not in the list is left alone, and null is returned.
  WBSOIsapiReference **link = &server->Extensions;
  while (*link && *link != entry) link = &(*link)->Next;
  if (!*link) return nullptr;
  // Read before the entry is freed; callers that walk the list go on from it.
  WBSOIsapiReference *next = entry->Next;
  *link = next;
  // The lists go first, as their pointers are stored in the entry.
  ex_free_lists(entry);
  wscore::VltWbsoFreeMemory(entry, TAG, __LINE__);
  return next;
}

void FreeAllIsapiReferences(wscore::WBSOServer *server) {
  while (server->Extensions) RemoveIsapiReference(server, server->Extensions);
}

int WBSOStatusUpdate(wscore::WBSOServer *server, const char *extension, const char *status_name,
                     uint32_t message_count, const WBSOMessage *messages, const uint32_t *condition,
                     const uint32_t *status) {
  if (!server || !extension || !status_name) return 0;
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  WBSOStatus *item = nullptr;
  for (WBSOIsapiReference *e = server->Extensions; e && !item; e = e->Next) {
    // An entry without status items does not end the search; a later one with the same Name may
    // have them.
    if (wscore::OSStricmp(e->Name, extension) != 0 || !e->Status) continue;
    // StatusCount includes the record that ends the list, hence i + 1. A count of 3 gives at most
    // two items to compare.
    for (uint32_t i = 0; i + 1 < e->StatusCount && e->Status[i].Size; i++)
      if (e->Status[i].Name && wscore::OSStricmp(e->Status[i].Name, status_name) == 0)
        item = &e->Status[i];
  }
  if (!item) return 0;
  bool changed = false;
  if (messages && message_count) {
    // A different number of messages replaces the whole list. With equal numbers, texts are
    // compared position by position and a pair whose languages differ is skipped.
    if (message_count != item->DescriptionCount) {
      VltWbsoFreeWBSOMessage(&item->Description, &item->DescriptionCount);
      item->Description = VltWbsoCopyWBSOMessage(server_place(server), messages, message_count);
      item->DescriptionCount = message_count;
      changed = true;
    } else {
      for (uint32_t i = 0; i + 1 < message_count && messages[i].Size; i++) {
        WBSOMessage &m = item->Description[i];
        if (!m.Language || !messages[i].Language || strcmp(m.Language, messages[i].Language) != 0)
          continue;
        const char *content = messages[i].Content ? messages[i].Content : "";
        // Equal text does not count as a change, so repeating the same update writes no file.
        if (m.Content && strcmp(m.Content, content) == 0) continue;
        wscore::ReplacePoolString(&server->PoolRoot, &server->PoolGroup, &m.Content, content, TAG,
                                  __LINE__);
        changed = true;
      }
    }
  }
  if (condition && *condition != item->Condition) {
    item->Condition = *condition;
    changed = true;
  }
  if (status && *status != item->Status) {
    item->Status = *status;
    changed = true;
  }
  // One save covers all changes made above.
  if (changed) VltWbsoSaveIsapiExtension(server);
  return changed ? 1 : 0;
}

void DumpIsapiExtension(const char *label, const WBSOIsapiExtension *x) {
  if (!wscore::DebugCategoryEnabled(wscore::DEBUG_CONFIGURATION) || !x) return;
  // The precisions matter because registration passes the caller's record as it came, before
  // missing terminators are added.
  wscore::DebugPrint(
      "%s: Size %d, Name %.259s, File %.259s, Script %.259s, UrlBase %.259s, Flags %d, "
      "DescriptionCount %d, PropertiesCount %d, StatusCount %d",
      label, static_cast<int>(x->Size), x->Name, x->File, x->Script, x->UrlBase,
      static_cast<int>(x->Flags), static_cast<int>(x->DescriptionCount),
      static_cast<int>(x->PropertiesCount), static_cast<int>(x->StatusCount));
  wscore::DebugHexDump(label, x, static_cast<int>(sizeof *x));
}

void DumpIsapiReference(const char *label, const WBSOIsapiReference *e) {
  if (!wscore::DebugCategoryEnabled(wscore::DEBUG_CONFIGURATION) || !e) return;
  // Passes the entry as its base record, so the hex dump covers that part; the remaining fields
  // are printed here.
  DumpIsapiExtension(label, e);
  wscore::DebugPrint(
      "%s: Version %u %s, Redirect %s, DeviceId %s, ExtensionId %s, HostName %s, "
      "HostInetAddress %s, HostInetPort %s",
      label, e->Version.Version, e->Version.Description, e->Redirect, e->DeviceId, e->ExtensionId,
      e->HostName, e->HostInetAddress, e->HostInetPort);
}

}  // namespace wssvc
