/*
 * Keeps one linked list of management servers per adapter, hung on server->ManagementServers, with
 * each entry's state held as the "server=" item of its Registration text. The fields of a
 * registration form pass through registration_item one at a time; apply_registration then adds or
 * unregisters the entry and sends announcements when something changed. The functions that add,
 * modify or unregister an entry take CS_SERVER themselves, while management_servers and
 * set_registration_state leave that to their caller. Entries hold addresses in network order, so
 * numbers parsed from a form go through htonl first.
 */
#include "webserver/services/mgmtservers.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "webserver/core/connection.h"
#include "webserver/core/debug.h"
#include "webserver/core/pool.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"
#include "webserver/services/discovery.h"

namespace wssvc {

namespace {

constexpr const char *TAG = "discovery";
constexpr char STATE_ITEM[] = "server=";

// Guards the indexing of ManagementServers; the -1 that adapter_of_address gives for an unknown
// address fails here.
bool in_range(const wscore::WBSOServer *server, int adapter) {
  return server->ManagementServers && adapter >= 0 && adapter < server->AdapterCount;
}

// The first entry with this port and either this address or this host name. Without a match, *tail
// is the link that holds the list's final null, so storing an entry there appends it, and *count
// is the list's length; on a match neither is set.
ManagementServer *find(wscore::WBSOServer *server, int adapter, const char *host, uint32_t address,
                       uint16_t port, ManagementServer ***tail, size_t *count) {
  ManagementServer **p = reinterpret_cast<ManagementServer **>(&server->ManagementServers[adapter]);
  size_t n = 0;
  for (; *p; p = &(*p)->next, n++) {
    ManagementServer *e = *p;
    bool same =
        e->IpAddress == address || (host && strncmp(e->HostName, host, sizeof e->HostName) == 0);
    if (same && e->IpPort == port && strcmp(e->Url, MGMT_URL) == 0) return e;
  }
  if (tail) *tail = p;
  if (count) *count = n;
  return nullptr;
}

}  // namespace

// The new state goes to the end and empty items drop out: "a=1;server=pending;b=2" set to
// "approved" becomes "a=1;b=2;server=approved". The result is built in a separate string because
// item still points into Registration.
void set_registration_state(ManagementServer *e, const char *state) {
  std::string text;
  for (const char *item = e->Registration; *item;) {
    size_t len = strcspn(item, ";");
    if (len > 0 && strncmp(item, STATE_ITEM, sizeof STATE_ITEM - 1) != 0)
      text.append(text.empty() ? "" : ";").append(item, len);
    item += len;
    if (*item == ';') item++;
  }
  text.append(text.empty() ? "" : ";")
      .append(STATE_ITEM)
      .append(state, strnlen(state, MGMT_STATE_MAX));
  // The state item is kept whole: older items give way when the text would not fit.
  while (text.size() >= sizeof e->Registration) {
    // The state item has at most 7 + 19 = 26 bytes, so the loop ends before it would be cut.
    size_t cut = text.find(';');
    text.erase(0, cut == std::string::npos ? text.size() : cut + 1);
  }
  memcpy(e->Registration, text.c_str(), text.size() + 1);
}

namespace {

// Exact, case-sensitive comparison; an entry without a state compares as empty text.
bool has_state(const ManagementServer &e, const char *state) {
  char s[MGMT_REGISTRATION_SIZE];
  registration_state(e.Registration, s, sizeof s);
  return strcmp(s, state) == 0;
}

int adapter_socket(const wscore::WBSOServer *server, int adapter) {
  return server->AdapterSockets ? server->AdapterSockets[adapter] : -1;
}

}  // namespace

ManagementServer *management_servers(wscore::WBSOServer *server, int adapter) {
  if (!in_range(server, adapter)) return nullptr;
  return static_cast<ManagementServer *>(server->ManagementServers[adapter]);
}

// Steps from one item start to the next, so "server=" counts only at the start of an item:
// "xserver=a" is passed over. A null registration gives an empty state.
void registration_state(const char *registration, char *state, size_t size) {
  state[0] = '\0';
  const char *at = registration;
  for (; at && *at; at = strchr(at, ';') ? strchr(at, ';') + 1 : nullptr)
    if (strncmp(at, STATE_ITEM, sizeof STATE_ITEM - 1) == 0) break;
  if (!at || !*at) return;
  at += sizeof STATE_ITEM - 1;
  size_t len = strcspn(at, ";");
  // A state of exactly size bytes would leave no room for the NUL; the result then stays empty
  // instead of being cut short.
  if (len >= size) return;
  memcpy(state, at, len);
  state[len] = '\0';
}

int management_server_notified(const ManagementServer &entry) {
  if (has_state(entry, "approved")) return 1;
  return !entry.Learnt && has_state(entry, "pending");
}

int VltWbsoAddManagementServer(wscore::WBSOServer *server, int adapter, const char *host,
                               uint32_t address, uint16_t port, int reregister) {
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  if (!in_range(server, adapter)) return 0;
  ManagementServer **tail = nullptr;
  size_t count = 0;
  ManagementServer *e = find(server, adapter, host, address, port, &tail, &count);
  if (!e) {
    // The limit stops new entries only; a known server is still renewed when the list is full.
    if (count >= MGMT_SERVERS_PER_ADAPTER) return 0;
    e = static_cast<ManagementServer *>(wscore::VltWbsoCallocMemory(
        &server->PoolRoot, &server->PoolGroup, 1, sizeof(ManagementServer), TAG, __LINE__));
    // The rest relies on zeroed memory: next must be null to end the list, and Flags must lack
    // MGMT_LISTED for the new entry to be reported as listed.
    if (!e) return 0;
    e->Url = MGMT_URL;
    snprintf(e->HostName, sizeof e->HostName, "%s", host ? host : "");
    e->IpAddress = address;
    e->IpPort = port;
    e->Learnt = reregister ? 0 : 1;
    set_registration_state(e, "pending");
    *tail = e;
    const auto *a = reinterpret_cast<const uint8_t *>(&address);
    SERVER_TRACE(wscore::DEBUG_DISCOVERY,
                 "VltWbsoAddManagementServer[%dw]: %d.%d.%d.%d:%d '%s' added\n",
                 adapter_socket(server, adapter), a[0], a[1], a[2], a[3], port, e->HostName);
  }
  if (reregister) {
    // The match may rest on the host name or the address alone, so the other one is brought up to
    // date: a server that moved to a new address keeps its entry.
    if (host) snprintf(e->HostName, sizeof e->HostName, "%s", host);
    if (address) e->IpAddress = address;
    // An announcement alone does not get here, so it leaves an unregistered server unregistered.
    if (has_state(*e, "unregistered")) set_registration_state(e, "pending");
    e->Learnt = 0;  // it registered itself
  }
  e->Time = static_cast<uint32_t>(time(nullptr));
  e->Status = 0;
  if (has_state(*e, "disabled")) set_registration_state(e, "pending");
  // Read before the flag is set, or the result would be 0 for a new entry too.
  int became_listed = (e->Flags & MGMT_LISTED) ? 0 : 1;
  e->Flags |= MGMT_LISTED;
  return became_listed;
}

// Compares address and port but not the host name, unlike find; address must be in network order.
void ModifyManagementServer(wscore::WBSOServer *server, int adapter, uint32_t address,
                            uint16_t port, const char *state) {
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  if (!in_range(server, adapter) || !state) return;
  for (auto *e = static_cast<ManagementServer *>(server->ManagementServers[adapter]); e;
       e = e->next) {
    if (e->IpAddress != address || e->IpPort != port) continue;
    set_registration_state(e, state);
    const auto *a = reinterpret_cast<const uint8_t *>(&address);
    SERVER_TRACE(wscore::DEBUG_DISCOVERY, "ModifyManagementServer[%dw]: %d.%d.%d.%d:%d '%s' '%s'\n",
                 adapter_socket(server, adapter), a[0], a[1], a[2], a[3], port, e->HostName,
                 e->Registration);
    return;
  }
}

int UnregisterManagementServer(wscore::WBSOServer *server, int adapter, const char *host,
                               uint32_t address, uint16_t port) {
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  if (!in_range(server, adapter)) return 0;
  ManagementServer *e = find(server, adapter, host, address, port, nullptr, nullptr);
  if (!e) return 0;
  e->Time = static_cast<uint32_t>(time(nullptr));
  e->Status = 0;
  // Time and Status are already renewed here, but an approved entry keeps its state.
  if (!has_state(*e, "pending")) return 0;
  set_registration_state(e, "unregistered");
  return 1;
}

void management_time_text(uint32_t when, bool with_date, char *out, size_t size) {
  if (when == 0) {
    snprintf(out, size, "%s", with_date ? "--/--/---- --:--" : "--:--");
    return;
  }
  time_t t = when;
  struct tm tm {};
  // When the text does not fit, strftime returns 0 and leaves the buffer undefined, so it is
  // emptied. The form with the date needs 17 bytes with its NUL.
  if (!gmtime_r(&t, &tm) || strftime(out, size, with_date ? "%m/%d/%Y %H:%M" : "%H:%M", &tm) == 0)
    out[0] = '\0';
}

// The order of the tests decides: 0x70000000 gives 2, 0x30000000 gives 1, 0x10000000 gives 0, and
// 0x20000000 alone gives 3.
int GetDiscoveryState(uint32_t type) {
  if (type & 0x40000000u) return 2;
  if ((type & 0x30000000u) == 0x30000000u) return 1;
  if (type & 0x10000000u) return 0;
  return 3;
}

// The h_length test admits only 4-byte IPv4 addresses, which is what the memcpy into a needs.
uint32_t adapter_address(wscore::WBSOServer *server, int adapter) {
  const hostent *h = server->HostEntity;
  if (!h || !h->h_addr_list || adapter < 0 || adapter >= server->AdapterCount || h->h_length != 4 ||
      !h->h_addr_list[adapter])
    return 0;
  uint32_t a;
  memcpy(&a, h->h_addr_list[adapter], sizeof a);
  return a;
}

int adapter_of_address(wscore::WBSOServer *server, uint32_t address) {
  for (int j = 0; j < server->AdapterCount; j++)
    if (adapter_address(server, j) == address) return j;
  return -1;
}

bool registration_item(wscore::WBSOServer *server, RegistrationItems *items, const char *name,
                       const char *value, bool admin) {
  unsigned id = static_cast<unsigned>(reinterpret_cast<uintptr_t>(server));
  if (strcasecmp(name, "IPAddress") == 0) {
    unsigned a, b, c, d;
    char end;
    uint32_t address = 0;
    if (sscanf(value, "%u.%u.%u.%u%c", &a, &b, &c, &d, &end) == 4 && a < 256 && b < 256 &&
        c < 256 && d < 256)
      address = htonl(a << 24 | b << 16 | c << 8 | d);
    // Zero is kept from the lookup because it would match the first adapter that has no address.
    items->adapter = address ? adapter_of_address(server, address) : -1;
    wscore::DebugPrint("SetObjectWorkingSet[%08X]: ipAddress '%08X' useAdapter %d\n", id,
                       ntohl(address), items->adapter);
  } else if (strcasecmp(name, "Port") == 0) {
    int port = -1;
    if (sscanf(value, "%d", &port) != 1 || port <= 0 || port > 65535) port = -1;
    items->port = port;
    wscore::DebugPrint("SetObjectWorkingSet[%08X]: port '%d'\n", id, port);
  } else if (strcasecmp(name, "Certificate") == 0) {
    wscore::DebugPrint("SetObjectWorkingSet[%08X]: certificate '%s'\n", id, value);
  } else if (strcasecmp(name, "HostName") == 0) {
    snprintf(items->host, sizeof items->host, "%s", value);
    wscore::DebugPrint("SetObjectWorkingSet[%08X]: hostname '%s'\n", id, items->host);
  } else if (strncasecmp(name, "Server:", 7) == 0) {
    int adapter;
    unsigned address, port;
    // A refused or malformed item still counts as taken, so the caller does not see it as an
    // unknown name.
    if (!admin || sscanf(name + 7, "%d:%u:%u", &adapter, &address, &port) != 3 || port > 65535)
      return true;
    wscore::DebugPrint("SetObjectWorkingSet[%08X]: serverAddress '%08X' serverPort %d %s\n", id,
                       address, static_cast<int>(port), value);
    // The address in the name is a decimal number in host order: 167772165 is 10.0.0.5. The item's
    // value is the new state.
    ModifyManagementServer(server, adapter, htonl(address), static_cast<uint16_t>(port), value);
  } else {
    return false;
  }
  return true;
}

// The entry's address is the one the request came from, not one named in the form.
void apply_registration(wscore::WBSORequest *request, int adapter, const char *host, uint16_t port,
                        bool device_changed) {
  wscore::WBSOServer *server = request->Server;
  if (!in_range(server, adapter) || !host || !host[0]) return;
  if (request->Url && strcasecmp(request->Url, "/Proxy/UnRegisterWBSA") == 0) {
    UnregisterManagementServer(server, adapter, host, request->ClientIp, port);
    return;
  }
  int listed = VltWbsoAddManagementServer(server, adapter, host, request->ClientIp, port, 1);
  // A repeated registration of a listed server with an unchanged device id ends here without an
  // announcement.
  if (!listed && !device_changed) return;
  VltWbsoBroadcastAndNotifyServer(server, nullptr, nullptr, nullptr, nullptr, DATAGRAM_FULL,
                                  adapter, 1);
  if (!device_changed) return;
  // The registering adapter was served above, so it is left out.
  for (int j = 0; j < server->AdapterCount; j++)
    if (j != adapter)
      VltWbsoBroadcastAndNotifyServer(server, nullptr, nullptr, nullptr, nullptr, DATAGRAM_FULL, j,
                                      1);
}

}  // namespace wssvc
