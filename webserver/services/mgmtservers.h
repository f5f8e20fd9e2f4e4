// The management servers this server knows, one list per network adapter: filled by the
// registration requests of management servers and by their discovery announcements, shown by
// the pages, notified by the discovery notifier.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wscore {
struct WBSOServer;
struct WBSORequest;
}  // namespace wscore

namespace wssvc {

inline constexpr size_t MGMT_HOST_NAME_SIZE = 64;
inline constexpr size_t MGMT_STATE_MAX = 19;  // longest state text a form may set
inline constexpr size_t MGMT_REGISTRATION_SIZE = 64;
// A network segment can announce any number of management servers; the list of one adapter
// keeps this many.
inline constexpr size_t MGMT_SERVERS_PER_ADAPTER = 32;
inline constexpr char MGMT_URL[] = "/ActiveDiscovery";
inline constexpr uint32_t MGMT_LISTED = 0x1;  // listed by the pages and notified

// One entry, in the server's pool group; changed under section 2.
struct ManagementServer {
  ManagementServer *next;
  char HostName[MGMT_HOST_NAME_SIZE];
  uint32_t IpAddress;  // network order
  uint16_t IpPort;
  const char *Url;  // always MGMT_URL
  uint32_t Flags;
  char Registration[MGMT_REGISTRATION_SIZE];  // ';'-separated, its "server=" item the state
  uint32_t Time;                              // seconds since 1970 of the last registration change
  uint32_t Status;  // HTTP status of the last notification, 0 after a registration change
  uint32_t Learnt;  // 1 while it is known only from an announcement: not notified until approved
};

// The first entry of the adapter's list (null without one). Caller holds section 2.
ManagementServer *management_servers(wscore::WBSOServer *server, int adapter);

// Adds (or renews) the entry of {host or address, port}. A new entry starts "pending"; with
// reregister the host name and a non-zero address are taken over and "unregistered" becomes
// "pending"; "disabled" always becomes "pending". Entries not made with reregister come from an
// announcement and stay unnotified until approved. 1 when the entry became listed by this call.
int VltWbsoAddManagementServer(wscore::WBSOServer *server, int adapter, const char *host,
                               uint32_t address, uint16_t port, int reregister);

// Sets the "server=" item of the first entry of {address, port} to state (at most 19 bytes).
void ModifyManagementServer(wscore::WBSOServer *server, int adapter, uint32_t address,
                            uint16_t port, const char *state);

// Renews the entry's time; a "pending" entry becomes "unregistered" (result 1).
int UnregisterManagementServer(wscore::WBSOServer *server, int adapter, const char *host,
                               uint32_t address, uint16_t port);

// The state after "server=" in registration into state (size bytes; empty when none or when it
// does not fit).
void registration_state(const char *registration, char *state, size_t size);
// Replaces the "server=" item of the entry's registration text by "server=<state>" (at most 19
// bytes of it), keeping the other items in their order. Caller holds section 2.
void set_registration_state(ManagementServer *entry, const char *state);
// 1 when the entry may be notified: "pending" or "approved", and approved when learnt.
int management_server_notified(const ManagementServer &entry);

// Date texts of the lists: "--:--" / "--/--/---- --:--" for 0, else "%H:%M" /
// "%m/%d/%Y %H:%M" in UTC.
void management_time_text(uint32_t when, bool with_date, char *out, size_t size);

// 0..3 of a discovery Type word: 2 with bit 30, 1 with bits 28 and 29, 0 with bit 28, else 3.
int GetDiscoveryState(uint32_t type);

// The adapter whose address (network order) is address, or -1.
int adapter_of_address(wscore::WBSOServer *server, uint32_t address);
// The adapter's IPv4 address in network order (0 when there is none).
uint32_t adapter_address(wscore::WBSOServer *server, int adapter);

// The management-server items of a working-set form as they are read.
struct RegistrationItems {
  int adapter = -1;                     // from "IPAddress=": the adapter of that address
  int port = -1;                        // "Port="
  char host[MGMT_HOST_NAME_SIZE] = "";  // "HostName="
};
// Takes the item when it is one of "IPAddress", "Port", "HostName", "Certificate" or, for the
// administrator group, "Server:<adapter>:<address>:<port>" (which sets that entry's state); true
// when the item was one of them.
bool registration_item(wscore::WBSOServer *server, RegistrationItems *items, const char *name,
                       const char *value, bool admin);

// What a registration form (/Proxy/RegisterWBSA, /Proxy/UnRegisterWBSA) asks for, once its
// items are read: on the UnRegisterWBSA path the entry of the requesting address, host and
// port is unregistered; otherwise it is added with reregister, and when it became listed or
// the device id changed, the management servers of that adapter (after a device id change
// those of every adapter) get a full announcement.
void apply_registration(wscore::WBSORequest *request, int adapter, const char *host, uint16_t port,
                        bool device_changed);

}  // namespace wssvc
