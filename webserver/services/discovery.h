// Discovery: a server on the primary port announces its system on every local network segment
// by UDP broadcast, keeps a table of the systems it hears per segment (the /24 network of an
// adapter address, one slot per last octet), elects one master per segment, and the master
// posts the segment's table to the management servers it knows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/le.h"
#include "webserver/core/server.h"

namespace wssvc {

struct HttpClient;
struct ManagementServer;

inline constexpr uint32_t DATAGRAM_SHORT = 1;
inline constexpr uint32_t DATAGRAM_FULL = 2;
inline constexpr uint32_t TYPE_KIND = 0xFF;
inline constexpr uint32_t TYPE_ELECTS = 0x10000000;       // takes part in the election
inline constexpr uint32_t TYPE_MASTER = 0x20000000;       // master of its segment
inline constexpr uint32_t TYPE_NOT_ELECTED = 0x40000000;  // its DiscoveryMaster option is off
inline constexpr uint32_t TYPE_REPLY = 0x80000000;        // a full announcement answering one

inline constexpr size_t DISCOVERY_TEXT = 64;

// On the wire; addresses in network order.
struct DiscoveryDatagram {
  rt::le_u32 Type;
  rt::le_u32 Update;    // the sender's start time
  rt::le_u32 Interval;  // seconds between its announcements
  char Id[DISCOVERY_TEXT];
  char Name[DISCOVERY_TEXT];
  char ServerName[DISCOVERY_TEXT];  // a management server the sender is registered with
  uint8_t ServerAddress[4];
  rt::le_u32 ServerPort;
};
inline constexpr size_t DATAGRAM_SHORT_SIZE = 12;
inline constexpr size_t DATAGRAM_FULL_SIZE = 212;
static_assert(sizeof(DiscoveryDatagram) == DATAGRAM_FULL_SIZE && alignof(DiscoveryDatagram) == 1);
static_assert(offsetof(DiscoveryDatagram, Id) == 12 && offsetof(DiscoveryDatagram, Name) == 76 &&
              offsetof(DiscoveryDatagram, ServerName) == 140 &&
              offsetof(DiscoveryDatagram, ServerAddress) == 204 &&
              offsetof(DiscoveryDatagram, ServerPort) == 208);
// Longer datagrams never enter a table.
inline constexpr size_t DATAGRAM_TABLE_LIMIT = 221;

inline constexpr uint8_t ENTRY_EMPTY = 0, ENTRY_LIVE = 1, ENTRY_OFFLINE = 3;
inline constexpr int8_t ENTRY_THRESHOLD = 5;

// One slot of a discovery table; also stored in DISCOVER.DAT behind the sender's address.
struct DiscoveryEntry {
  DiscoveryDatagram Datagram;  // a short announcement overwrites only its first 12 bytes
  rt::le_u32 Broadcast;        // when the last datagram came
  rt::le_u32 Check;            // when the entry was last aged
  int8_t Threshold;            // missed intervals after which the system is offline
  uint8_t State;
};
static_assert(sizeof(DiscoveryEntry) == 222 && offsetof(DiscoveryEntry, Broadcast) == 212 &&
              offsetof(DiscoveryEntry, Check) == 216 &&
              offsetof(DiscoveryEntry, Threshold) == 220 && offsetof(DiscoveryEntry, State) == 221);
static_assert(sizeof(DiscoveryEntry) == wscore::DISCOVERY_ENTRY_SIZE &&
              offsetof(DiscoveryEntry, Threshold) == wscore::DISCOVERY_THRESHOLD_OFFSET);

struct DiscoveryRecord {
  uint8_t Address[4];  // the sender, network order
  DiscoveryEntry Entry;
};
inline constexpr size_t DISCOVERY_RECORD_SIZE = 226;
static_assert(sizeof(DiscoveryRecord) == DISCOVERY_RECORD_SIZE && alignof(DiscoveryRecord) == 1);
inline constexpr char DISCOVERY_FILE[] = "DISCOVER.DAT";

// The adapter's table (256 slots), null when it has none. Caller holds section 2.
DiscoveryEntry *discovery_table(wscore::WBSOServer *server, int adapter);

// What discovery reaches outside the server record: the real clock, sockets and HTTP client
// unless a test installs its own.
struct DiscoverySeams {
  uint32_t (*now)();
  // Sends the datagram from the adapter's socket to the broadcast address; the byte count, 0
  // or negative as sendto gives.
  long (*send)(wscore::WBSOServer *, int adapter, const void *bytes, size_t size);
  // Posts the form body to url; the HTTP status, 0 without an answer.
  int (*post)(wscore::WBSOServer *, const char *url, const char *body, ManagementServer *node);
};
// The real post: form-encoded through the HTTP client with NotifierCallback; the node's status.
int PostToManagementServer(wscore::WBSOServer *server, const char *url, const char *body,
                           ManagementServer *node);
// The client's progress callback of a post: no proxy, no cookies, and the HTTP status of the
// answer stored in the node (user object); always goes on.
int NotifierCallback(HttpClient *client);
// Installs seams (null: the real ones again).
void set_discovery_seams(const DiscoverySeams *seams);

// The monitor's handling of one received datagram from sender (network order): the adapter
// that took it, or -1 (then, with FullDiscovery on, it is recorded in DISCOVER.DAT).
int take_datagram(wscore::WBSOServer *server, const uint8_t *bytes, size_t size, uint32_t sender);

// Records a datagram of another segment in <ConfigBase>/DISCOVER.DAT (one record per sender).
void record_full_discovery(wscore::WBSOServer *server, const uint8_t *bytes, size_t size,
                           uint32_t sender);

// One aging, election and announcement step for adapter j; the references may be null (a
// registration asks for one full announcement and waits for the notifier).
void VltWbsoBroadcastAndNotifyServer(wscore::WBSOServer *server, uint32_t *tick,
                                     int32_t *notify_countdown, int32_t *announce_countdown,
                                     uint32_t *minimum_interval, uint32_t kind, int adapter,
                                     int wait);

// The form body the notifier posts for adapter j, every value percent-encoded.
size_t notifier_body(wscore::WBSOServer *server, int adapter, uint32_t minimum_interval, char *out,
                     size_t size);

// The notifier's work for adapter j: posts the table to every notified management server
// while this system is the segment's master.
void notify_management_servers(wscore::WBSOServer *server, int adapter, uint32_t minimum_interval,
                               int32_t *countdown);

// Starts the monitor and the broadcaster unless each runs already; section 2 is held.
void StartDiscoveryThreads(wscore::WBSOServer *server);

}  // namespace wssvc
