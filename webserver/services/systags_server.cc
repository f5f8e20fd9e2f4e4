// System tags of the server's settings and working set.
#include <arpa/inet.h>
#include <netdb.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "webserver/core/connection.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/user_options.h"
#include "webserver/services/systag_support.h"
#include "webserver/services/systags.h"
#include "webserver/services/working_set.h"

namespace wssvc {

namespace {

constexpr const char *TAG = "server";

// The discovery interval, or -1 when discovery is not configured.
int discovery_interval(const wscore::WBSOServer *s) {
  // The array pointer and the adapter count must both be set before the first element is read;
  // only the first interval is used. Both callers hold CS_SERVER around this call.
  return s->DiscoveryIntervals && s->AdapterCount > 0 ? s->DiscoveryIntervals[0] : -1;
}

// Hands out the server's own string, not a copy, and never null, so a caller can look at the first
// character directly.
const char *client_proxy(const wscore::WBSOServer *s) {
  return s->ClientProxy ? s->ClientProxy : "";
}

// Version 2, 5, 1 that is not final gives "2.5.1 (Pre-Release)". Three 32-bit numbers at their
// longest, with dots and suffix, take 46 characters, so 64 are enough.
std::string server_version(const wscore::WBSOServer *s) {
  char text[64];
  snprintf(text, sizeof text, "%u.%u.%u%s", s->VersionMajor, s->VersionMinor, s->VersionRevision,
           s->VersionFinal ? "" : " (Pre-Release)");
  return text;
}

// Whether an option (by its name, ignoring case) is on; false for an unknown name.
bool option_on(const wscore::WBSOServer *s, const char *name, bool *known) {
  for (const wscore::UserOptionFlag &o : wscore::USER_OPTION_FLAGS) {
    if (strlen(o.name) != strlen(name) || strcasecmp(o.name, name) != 0) continue;
    *known = true;
    bool set = (s->Flags & o.bit) != 0;
    // An entry whose sense is false names the opposite of its bit: with bit 4 and Flags 4 the bit
    // is set, so the option counts as off, and with Flags 0 it is on.
    return o.sense ? set : !set;
  }
  *known = false;
  return false;
}

// Pairs by position with the list built in ObjectWorkingSet, so both have to change together and
// keep the same length.
const std::vector<const char *> WORKING_SET_FIELDS = {"Size",         "Name",
                                                      "MajorVersion", "MinorVersion",
                                                      "LastUser",     "ConfigurationId",
                                                      "Realm",        "DeviceId",
                                                      "SystemName",   "HostName",
                                                      "HostNetIp",    "WBEMPort",
                                                      "Port",         "DiscoveryInterval",
                                                      "ClientProxy",  "UserExpiration",
                                                      "Error"};

}  // namespace

uint32_t ObjectWorkingSet(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (call.describe()) {
    describe_object(call, "WorkingSet", WORKING_SET_FIELDS);
    return 0;
  }
  wscore::WBSOServer *s = call.server();
  if (!s) return 0;
  (void)SetObjectWorkingSet(call.request(), call.form->Form, nullptr);
  std::vector<JsValue> v;
  uint32_t device_changed;
  {
    // Held only while the values are gathered; the page output starts after it is released. An
    // empty HostName becomes "localhost", an unconfigured interval becomes 0, and Port is masked
    // because it can carry bits beyond the port number.
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    int interval = discovery_interval(s);
    v = {js_number(sizeof(wscore::WBSOServer)),
         js_string(with_slashes(bounded(s->Name, sizeof s->Name).c_str())),
         js_number(s->VersionMajor),
         js_number(s->VersionMinor),
         js_number(s->LastUser),
         js_number(s->ConfigurationId),
         js_string(bounded(s->Realm, sizeof s->Realm)),
         js_string(bounded(s->DeviceId, sizeof s->DeviceId)),
         js_string(bounded(s->SystemName, sizeof s->SystemName)),
         js_string(s->HostName[0] ? bounded(s->HostName, sizeof s->HostName) : "localhost"),
         js_string(dotted_address(s->HostNetIp)),
         js_number(s->WBEMPort),
         js_number(s->Port & wscore::PORT_MASK),
         js_number(interval < 0 ? 0 : interval),
         js_string(client_proxy(s)),
         js_number(wscore::user_settings().UserExpirationDays.load()),
         js_number(s->Error)};
    // Read under the same lock as the values, so the change time belongs to the state being shown.
    device_changed = s->TimeSlots[0];
  }
  write_js_object(call, "WorkingSet", WORKING_SET_FIELDS, v);
  // Tells the caller whether the server changed after the time passed in: a slot of 1000 against
  // 900 gives 1, against 1000 it gives 0.
  return static_cast<time_t>(device_changed) > argument ? 1 : 0;
}

uint32_t ObjectIpAddresses(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  static const std::vector<const char *> fields = {"Address"};
  if (call.describe()) {
    JsList::constructor(call, "NetworkIpAddress", fields);
    return 0;
  }
  wscore::WBSOServer *s = call.server();
  // The list is begun and finished even without a server or a host entry; the loop then simply
  // adds no address.
  JsList list(call, "NetworkIpAddress", "NetworkIpAddresses", "NetworkIpAddressCount", fields,
              false);
  const hostent *h = s ? s->HostEntity : nullptr;
  // Only IPv4 entries fit the copy below, where h_length of 4 matches the uint32_t. An IPv6 entry
  // has 16 bytes and is left out.
  if (h && h->h_addrtype == AF_INET && h->h_length == 4 && h->h_addr_list) {
    for (char **a = h->h_addr_list; *a; a++) {
      uint32_t ip;
      // The list holds plain byte pointers, so the address is copied rather than read through a
      // cast that could be misaligned. Its bytes stay in network order.
      memcpy(&ip, *a, sizeof ip);
      list.add({js_string(dotted_address(ip))});
    }
  }
  list.finish();
  return changed_since(call);
}

uint32_t VariablesProxyConfiguration(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (call.describe()) {
    call.text(
        "</pre> Creates a JavaScript variable called <b>ProxyConfigurationLoginRequired</b>, "
        "with a value of; 'yes' or 'no'\r\n<pre>");
    return 0;
  }
  wscore::WBSOServer *s = call.server();
  bool required = s && (s->Flags & wscore::OPT_ANONYMOUS_ACCESS_OFF);
  // The variable holds text, not a boolean. In JavaScript "no" is a non-empty string and counts as
  // true, so page scripts have to compare it with "yes" or "no".
  call.print(call.form, "var ProxyConfigurationLoginRequired = \"%s\";\r\n",
             required ? "yes" : "no");
  return changed_since(call);
}

uint32_t StringSystemName(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (described(call, " Returns the system name.")) return 0;
  if (wscore::WBSOServer *s = call.server())
    call.value(bounded(s->SystemName, sizeof s->SystemName).c_str());
  return 1;
}

uint32_t StringChecked(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  const char *name = call.parameter();
  if (call.describe() || !name) {
    describe_sentence(call,
                      "&lt;!.StringChecked=[flag]&gt;<br>Returns whether the internal flag "
                      "specified is 'checked' or not.");
    return call.describe() ? 0 : 1;
  }
  wscore::WBSOServer *s = call.server();
  if (!s) return 1;
  bool known = false;
  // ClientProxySet depends on a string rather than on a bit in Flags, so it is tested before the
  // option table is searched.
  bool on = strcasecmp(name, "ClientProxySet") == 0 ? client_proxy(s)[0] != '\0'
                                                    : option_on(s, name, &known);
  // An option that is off and a name that is unknown both write nothing, which leaves the
  // attribute out of the page's markup.
  if (on) call.text("checked");
  return 1;
}

uint32_t StringUserExpirationDays(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (described(call, " Returns the number of days a user's login is kept.")) return 0;
  // The setting is read with a single load(), so CS_SERVER is not taken here.
  call.print(call.form, "%d", wscore::user_settings().UserExpirationDays.load());
  return 1;
}

uint32_t StringReleaseFreeMemoryMinutes(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (described(call, " Returns the minutes after which free memory is released.")) return 0;
  call.print(call.form, "%d", wscore::user_settings().ReleaseFreeMemoryMinutes.load());
  return 1;
}

uint32_t StringDiscoveryInterval(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (described(call, " Returns the discovery interval.")) return 0;
  wscore::WBSOServer *s = call.server();
  if (!s) return 1;
  int interval;
  {
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    interval = discovery_interval(s);
  }
  // Nothing is written when discovery is not configured, where ObjectWorkingSet shows 0; a
  // configured interval of 0 is still printed.
  if (interval >= 0) call.print(call.form, "%d", interval);
  return 1;
}

uint32_t StringWorkingSet(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  const char *name = call.parameter();
  if (call.describe() || !name) {
    describe_sentence(call,
                      "&lt;!.StringWorkingSet=[name]&gt;<br>Returns a value of the working "
                      "set: Proxy, WBEMPort, HTTPServerVersion, ConfigurationBase, "
                      "ExtensionBase or DefaultLanguage.");
    return call.describe() ? 0 : 1;
  }
  wscore::WBSOServer *s = call.server();
  if (!s) return 1;
  auto is = [name](const char *key) {
    return strlen(key) == strlen(name) && strcasecmp(key, name) == 0;
  };
  // May be null; ConfigurationBase and ExtensionBase then match no branch and write nothing.
  const wscore::WBSOStartupConfig *cfg = s->StartupConfig;
  if (is("Proxy")) {
    // Held until the value has been handed over, because client_proxy returns the server's own
    // string, which could otherwise be replaced while it is being read.
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    call.value(client_proxy(s));
  } else if (is("WBEMPort")) {
    call.print(call.form, "%d", s->WBEMPort);
  } else if (is("HTTPServerVersion")) {
    // Written with text rather than value because it is built from numbers and a fixed suffix and
    // holds no markup to escape.
    call.text(server_version(s));
  } else if (is("ConfigurationBase") && cfg) {
    call.value(bounded(cfg->ConfigBase, sizeof cfg->ConfigBase).c_str());
  } else if (is("ExtensionBase") && cfg) {
    call.value(bounded(cfg->ExtensionBase, sizeof cfg->ExtensionBase).c_str());
  } else if (is("DefaultLanguage")) {
    call.value(bounded(s->DefaultLanguage, sizeof s->DefaultLanguage).c_str());
  }
  return 1;
}

}  // namespace wssvc
