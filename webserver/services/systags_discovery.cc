// System tags of discovery: the discovery tables of the adapters with the records of the
// discovery file, and the management servers of every adapter, as JavaScript lists.
#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "runtime/fd.h"
#include "webserver/core/debug.h"
#include "webserver/core/files.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"
#include "webserver/services/discovery.h"
#include "webserver/services/mgmtservers.h"
#include "webserver/services/sharedfile.h"
#include "webserver/services/systag_support.h"
#include "webserver/services/systags.h"

namespace wssvc {

namespace {

constexpr const char *TAG = "discovery";

// The order is that of the values in discovery_item. "Name" is filled from the datagram's
// ServerName and "Id" from its Name.
const std::vector<const char *> DISCOVERY_FIELDS = {
    "Address",   "Type",  "Name",      "Id",    "Interval", "Update",
    "Broadcast", "Check", "Threshold", "State", "Master",   "Reachable"};
// Both kinds of row in ObjectManagementServers, real and placeholder, must follow this order.
const std::vector<const char *> SERVER_FIELDS = {
    "Adapter", "Address", "Group",  "HostName",     "IpAddress", "IpPort",
    "Url",     "Time",    "Status", "Registration", "Reachable"};

// The datagram's text fields may fill their whole width without a terminating null, so the length
// is limited to DISCOVERY_TEXT.
std::string bounded(const char *field) {
  return std::string(field, strnlen(field, DISCOVERY_TEXT));
}

std::string time_text(uint32_t when, bool with_date) {
  char text[32];
  management_time_text(when, with_date, text, sizeof text);
  return text;
}

// Builds one row for table entries and file records alike. The address is expected in network byte
// order. The "Master" column is not stored in the entry but worked out from its type.
std::vector<JsValue> discovery_item(uint32_t address, const DiscoveryEntry &e) {
  uint32_t type = e.Datagram.Type.get();
  return {js_number(ntohl(address)),
          js_number(type),
          js_string(bounded(e.Datagram.ServerName)),
          js_string(bounded(e.Datagram.Name)),
          js_number(e.Datagram.Interval.get()),
          js_string(time_text(e.Datagram.Update.get(), true)),
          js_string(time_text(e.Broadcast.get(), false)),
          js_string(time_text(e.Check.get(), false)),
          js_number(e.Threshold),
          js_number(e.State),
          js_number(GetDiscoveryState(type)),
          js_number(2)};
}

}  // namespace

// Joins two sources in one list: first the adapters' tables in memory, then the records of the
// discovery file. No duplicates are removed, so an address found in both appears twice.
uint32_t ObjectDiscoveryData(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (call.describe()) {
    JsList::constructor(call, "DiscoveryData", DISCOVERY_FIELDS);
    return 0;
  }
  wscore::WBSOServer *s = call.server();
  JsList list(call, "DiscoveryData", "DiscoveryData", "DiscoveryDataCount", DISCOVERY_FIELDS, true);
  std::vector<std::vector<JsValue>> items;
  if (s) {
    {
      wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
      for (int j = 0; j < s->AdapterCount; j++) {
        const DiscoveryEntry *table = discovery_table(s, j);
        uint32_t network = ntohl(adapter_address(s, j)) & 0xFFFFFF00u;
        // An adapter without a table is passed over, and type 0 marks an entry that is not in use.
        for (int e = 0; table && e < wscore::DISCOVERY_ENTRIES; e++)
          if (table[e].Datagram.Type.get() != 0)
            items.push_back(discovery_item(htonl(network | static_cast<uint32_t>(e)), table[e]));
      }
    }
    // The server's section is already released here. Opening the file can wait for another holder
    // of its lock, and other requests should not be held up by that.
    std::string path = std::string(s->StartupConfig->ConfigBase) + "/" + DISCOVERY_FILE;
    rt::Fd fd(VltWbsoOpenSharedFileWithWait(path.c_str(), 0, wscore::OS_LOCK_READ, SHARED_FILE_MODE,
                                            SHARED_WAIT_SECONDS));
    // A failed open skips the loop, so the list then holds only the rows from memory. End of file
    // and a read error both end it.
    for (DiscoveryRecord r; fd.get() >= 0;) {
      ssize_t n = read(fd.get(), &r, sizeof r);
      if (n <= 0) break;
      if (n < static_cast<ssize_t>(sizeof r)) continue;  // a short record is skipped
      uint32_t address;
      // Copied bytewise, which makes no demand on the alignment of the address within the record.
      memcpy(&address, r.Address, sizeof address);
      items.push_back(discovery_item(address, r.Entry));
    }
  }
  for (const auto &item : items) list.add(item);
  list.finish();
  return 1;
}

// Lists the servers flagged MGMT_LISTED for each adapter. The whole walk runs under CS_SERVER, and
// the rows are printed after it.
uint32_t ObjectManagementServers(void *context, wscore::WBSOPrintFn print, time_t argument) {
  TagCall call(context, print, argument);
  if (call.describe()) {
    JsList::constructor(call, "ManagementServers", SERVER_FIELDS);
    return 0;
  }
  wscore::WBSOServer *s = call.server();
  JsList list(call, "ManagementServers", "ManagementServers", "ManagementServersCount",
              SERVER_FIELDS, true);
  std::vector<std::vector<JsValue>> items;
  if (s) {
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    for (int j = 0; j < s->AdapterCount; j++) {
      long long adapter_ip = ntohl(adapter_address(s, j));
      long long group = s->DiscoveryGroups ? s->DiscoveryGroups[j] : 0;
      bool any = false;
      for (const ManagementServer *m = management_servers(s, j); m; m = m->next) {
        if (!(m->Flags & MGMT_LISTED)) continue;
        any = true;
        char state[MGMT_STATE_MAX + 1];
        registration_state(m->Registration, state, sizeof state);
        // The address is in network byte order, so its bytes in memory are already in dotted order
        // for the trace.
        const auto *a = reinterpret_cast<const uint8_t *>(&m->IpAddress);
        SERVER_TRACE(wscore::DEBUG_DISCOVERY, "ObjectManagementServers: %d.%d.%d.%d:%d '%s'\n",
                     a[0], a[1], a[2], a[3], m->IpPort, m->HostName);
        items.push_back({js_number(j), js_number(adapter_ip), js_number(group),
                         js_string(m->HostName), js_number(ntohl(m->IpAddress)),
                         js_number(m->IpPort), js_string(m->Url),
                         js_string(time_text(m->Time, true)), js_number(m->Status),
                         js_string(state), js_number(2)});
      }
      // An adapter with no listed server still gets one row with empty server columns, so the page
      // learns its number, address and group.
      if (!any)
        items.push_back({js_number(j), js_number(adapter_ip), js_number(group), js_string(""),
                         js_number(0), js_number(0), js_string(""), js_string(time_text(0, true)),
                         js_number(0), js_string(""), js_number(2)});
    }
  }
  for (const auto &item : items) list.add(item);
  list.finish();
  return 1;
}

}  // namespace wssvc
