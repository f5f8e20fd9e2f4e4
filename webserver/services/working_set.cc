/*
 * Walks the items of a submitted form and turns each into a change of server state, request state
 * or the result code. What the caller may change is settled once, before the first item, from its
 * user record and client address. Helpers that touch the shared server record take the server
 * section themselves, so the item loop calls them without holding it. Options are applied one by
 * one, while the ini file is written at most once, after the last item.
 */
#include "webserver/services/working_set.h"

#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "webserver/core/connection.h"
#include "webserver/core/debug.h"
#include "webserver/core/pool_string.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/user_options.h"
#include "webserver/services/access.h"
#include "webserver/services/extension.h"
#include "webserver/services/ini_files.h"
#include "webserver/services/usertoken.h"

namespace wssvc {

namespace {

constexpr const char *TAG = "server";

// The size test also rejects a name with an embedded NUL, which strcasecmp alone would compare
// only up to that byte.
bool is(const std::string &name, const char *key) {
  return name.size() == strlen(key) && strcasecmp(name.c_str(), key) == 0;
}

unsigned trace_id(const wscore::WBSOServer *s) {
  return static_cast<unsigned>(reinterpret_cast<uintptr_t>(s));
}

// The section covers the whole read-modify-write of Flags, so that a concurrent change of another
// bit isn't lost. The time is stamped even when the bit already had the wanted value.
void set_option_bit(wscore::WBSOServer *s, uint32_t bit, bool on) {
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  if (on)
    s->Flags |= bit;
  else
    s->Flags &= ~bit;
  s->TimeSlots[1] = static_cast<uint32_t>(time(nullptr));
}

void set_device_id(wscore::WBSORequest *request, const std::string &value) {
  wscore::WBSOServer *s = request->Server;
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  // Only the first device id counts: once it differs from the system name it stays.
  if (strncmp(s->DeviceId, s->SystemName, sizeof s->DeviceId) != 0) return;
  // Here DeviceId still equals SystemName, so this is false only when value is that name in any
  // case. With the system name "HOST1", "host1" changes nothing and a later id can still be set;
  // "dev7" is stored, and the next call returns at the test above.
  bool changed = strlen(s->DeviceId) != value.size() || strcasecmp(s->DeviceId, value.c_str()) != 0;
  if (changed) {
    snprintf(s->DeviceId, sizeof s->DeviceId, "%s", value.c_str());
    s->TimeSlots[0] = s->TimeSlots[1] = static_cast<uint32_t>(time(nullptr));
  }
  wscore::DebugPrint("SetObjectWorkingSet[%08X]: DeviceId '%s'%s\n", trace_id(s), s->DeviceId,
                     changed ? " new" : "");
}

}  // namespace

// The returned string is built before the section is released, so the caller keeps no pointer into
// the extension list.
std::string RequestUrlBase(const wscore::WBSORequest *request) {
  const char *name = request->Http.ExtensionName;
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  for (const WBSOIsapiReference *e = request->Server->Extensions; e && name; e = e->Next)
    if (strlen(e->Name) == strlen(name) && strcasecmp(e->Name, name) == 0) return e->UrlBase;
  return "";
}

int IsLocalRedirect(const char *url) {
  if (!url || url[0] != '/' || strstr(url, "//") || strchr(url, '\\')) return 0;
  for (const char *c = url; *c; c++)
    if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) return 0;
  return 1;
}

int SetObjectWorkingSet(wscore::WBSORequest *request, const FormData &form, std::string *redirect) {
  if (!wscore::RequestRecordValid(request) || !wscore::ServerRecordValid(request->Server)) return 1;
  wscore::WBSOServer *s = request->Server;
  auto *user = static_cast<UserTokenRequest *>(request->Http.UserToken);
  // Computed before the loop, so a SetLoginInProgress for an early item doesn't alter the rights
  // of later ones. Without a user record it is false.
  bool admin = user && IsAdministratorGroup(user);
  bool local = IsOwnAddress(s, request->ClientIp);
  bool settings_changed = false;
  int result = 1;
  for (const auto &[name, value] : form.Items) {
    if (is(name, "LoginRequired")) {
      bool yes = strcasecmp(value.c_str(), "yes") == 0;
      bool no = strcasecmp(value.c_str(), "no") == 0;
      if (yes) {
        if (admin) set_option_bit(s, wscore::OPT_ANONYMOUS_ACCESS_OFF, true);
        if (user) (void)SetLoginInProgress(user);
        // No later item resets this: "LoginRequired=yes" followed by "LoginRequired=no" still
        // returns 1015.
        result = WORKING_SET_LOGIN;
      } else if (no && admin) {
        set_option_bit(s, wscore::OPT_ANONYMOUS_ACCESS_OFF, false);
      }
      if (redirect && (yes || (no && admin))) *redirect = RequestUrlBase(request) + "/vltlogin.htm";
    } else if (is(name, "Login")) {
      if (strcasecmp(value.c_str(), "yes") == 0) result = WORKING_SET_LOGIN;
    } else if (is(name, "RedirectUrl")) {
      // Never a redirect off this server: the login page would send the browser anywhere.
      if (IsLocalRedirect(value.c_str()))
        (void)wscore::ReplacePoolString(&s->PoolRoot, &request->PoolGroup,
                                        &request->Http.RedirectUrl, value.c_str(), TAG, __LINE__);
    } else if (is(name, "RedirectQueryString")) {
      (void)wscore::AppendPoolStringEscaped(&s->PoolRoot, &request->PoolGroup,
                                            &request->Http.RedirectQuery, value.c_str(), TAG,
                                            __LINE__);
    } else if (is(name, "DeviceId")) {
      if (admin || local) set_device_id(request, value);
    } else if (is(name, "IPAddress") || is(name, "Port") || is(name, "HostName") ||
               is(name, "Certificate")) {
      // The caller's management-server entry; traced for the registration's record.
      wscore::DebugPrint("SetObjectWorkingSet[%08X]: %s '%s'\n", trace_id(s), name.c_str(),
                         value.c_str());
    } else if (admin && strncasecmp(name.c_str(), "Server:", 7) != 0) {
      // Reached only by names that no branch above took; from a caller outside the administrator
      // group they are dropped silently.
      wscore::VltWbsoConfigureUserOptions(s, name.c_str(), value.c_str());
      settings_changed = true;
    }
  }
  if (settings_changed) {
    {
      // The inner block releases the section before the ini file is saved.
      wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
      s->TimeSlots[1] = static_cast<uint32_t>(time(nullptr));
    }
    VltWbsoSaveVltwbsdIniFile(s);
  }
  return result;
}

}  // namespace wssvc
