/*
 * Keeps a table of the systems heard on each adapter's segment and tells management servers about
 * them. One thread receives broadcast datagrams and files each under the last octet of its sender.
 * A second runs a step per adapter once every 60 ticks: it ages the table, elects a master from
 * it, broadcasts this system's own announcement and starts a short-lived third thread, which posts
 * the table if this system is the master. The threads meet only in the WBSOServer, whose tables,
 * sockets and thread handles they guard with CS_SERVER; that section is released before a post or
 * a wait for a file.
 */
#include "webserver/services/discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "runtime/fd.h"
#include "webserver/core/debug.h"
#include "webserver/core/files.h"
#include "webserver/core/pool.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"
#include "webserver/core/socket.h"
#include "webserver/core/thread.h"
#include "webserver/core/user_options.h"
#include "webserver/services/client.h"
#include "webserver/services/mgmtservers.h"
#include "webserver/services/sharedfile.h"

namespace wssvc {

namespace {

constexpr const char *TAG = "discovery";
constexpr uint32_t DEFAULT_AGING_INTERVAL = 900;  // for a sender that gives no usable interval
constexpr uint32_t MIN_AGING_INTERVAL = 60;
// Byte 13 of an unnamed entry counts up to this value and then stays, so an entry that never sends
// its name cannot ask for full announcements forever.
constexpr uint8_t UNNAMED_MARK_LIMIT = 4;
constexpr mode_t DISCOVERY_FILE_MODE = 0664;
constexpr size_t NOTIFIER_BUFFER_SIZE = 48128;
constexpr int NOTIFIER_WAIT_POLLS = 500;

uint32_t real_now() { return static_cast<uint32_t>(time(nullptr)); }

// Under section 2, so that a shutdown never closes the socket between its read and the send.
long real_send(wscore::WBSOServer *server, int adapter, const void *bytes, size_t size) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(server->WBEMPort);
  // The broadcast address is all ones, the same in either byte order, so it needs no htonl.
  to.sin_addr.s_addr = INADDR_BROADCAST;
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  int s = server->AdapterSockets[adapter];
  if (s < 0) return -1;
  return sendto(s, bytes, size, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
}

const DiscoverySeams REAL_SEAMS{real_now, real_send, PostToManagementServer};
// An atomic pointer, because the discovery threads read it while set_discovery_seams may exchange
// it. Only the pointer is kept, so a replacement must outlive its use.
std::atomic<const DiscoverySeams *> seams_in_use{&REAL_SEAMS};
const DiscoverySeams &seams() { return *seams_in_use.load(); }

uint32_t first_octets(uint32_t network_address) { return network_address & htonl(0xFFFFFF00u); }
uint8_t last_octet(uint32_t network_address) {
  return static_cast<uint8_t>(ntohl(network_address) & 0xFF);
}

// A text field of at most its 64 bytes, whatever the datagram holds.
std::string text(const char (&field)[DISCOVERY_TEXT]) {
  // strnlen stops at the end of the field, since a sender may fill all of it without a terminating
  // NUL.
  return std::string(field, strnlen(field, DISCOVERY_TEXT));
}

bool stopping(wscore::WBSOServer *server) {
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  return (server->Flags & wscore::SERVER_STOPPING) != 0;
}

bool discovery_on(wscore::WBSOServer *server) {
  // Only the process that listens on the WBEM port itself takes part. Both conditions can change
  // at run time, so the threads ask again on each round.
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  return (server->Port & wscore::PORT_MASK) == server->WBEMPort &&
         !(server->Flags & wscore::OPT_ACTIVE_DISCOVERY_OFF);
}

// The interval aging divides by: a sender's interval below a minute (0 included) counts as
// fifteen minutes.
uint32_t aging_interval(uint32_t interval) {
  return interval < MIN_AGING_INTERVAL ? DEFAULT_AGING_INTERVAL : interval;
}

void reannounce_all(wscore::WBSOServer *server, int adapter) {
  // Each adapter has 32 bytes, one bit for each of the 256 possible last octets. The caller holds
  // CS_SERVER.
  memset(server->ReannounceBitmaps + 32 * adapter, 0xFF, 32);
}

// Tests and clears one bit, so a request for a new announcement is honoured once. Slot 77 is bit 5
// of byte 9 (77 / 8 = 9, remainder 5). The caller holds CS_SERVER.
bool take_reannounce_bit(wscore::WBSOServer *server, int adapter, uint8_t slot) {
  uint8_t *bits = server->ReannounceBitmaps + 32 * adapter;
  uint8_t mask = static_cast<uint8_t>(1u << (slot % 8));
  if (!(bits[slot / 8] & mask)) return false;
  bits[slot / 8] = static_cast<uint8_t>(bits[slot / 8] & ~mask);
  return true;
}

void percent_encode(std::string *out, const std::string &value) {
  static const char hex[] = "0123456789ABCDEF";
  // The unsigned type matters: a byte above 127 in a signed char would be outside the range
  // isalnum accepts and would index hex with a negative number. A space becomes %20, a slash %2F.
  for (unsigned char c : value) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out->push_back(static_cast<char>(c));
    } else {
      out->push_back('%');
      out->push_back(hex[c >> 4]);
      out->push_back(hex[c & 15]);
    }
  }
}

// Aging, election and the unnamed-systems check over the adapter's table (section 2 held);
// the kind of this step's announcement.
uint32_t age_and_elect(wscore::WBSOServer *server, int j, uint32_t kind, uint32_t *tick,
                       uint32_t *minimum_interval, uint32_t now) {
  DiscoveryEntry *table = discovery_table(server, j);
  uint8_t own = last_octet(adapter_address(server, j));
  uint32_t minimum = minimum_interval ? *minimum_interval : 0;
  // The minimum is carried from step to step and otherwise only falls. A master whose own entry is
  // no longer live starts it afresh, so that an interval from a system long gone does not stay.
  if ((server->ElectionStates[j] & TYPE_MASTER) && table[own].State != ENTRY_LIVE) minimum = 0;
  int elected = -1;
  bool verified = false;
  for (int s = 0; s < wscore::DISCOVERY_ENTRIES; s++) {
    DiscoveryEntry &e = table[s];
    uint32_t type = e.Datagram.Type.get();
    // Type 0 marks a slot as unused; erasing an entry below returns it to this state.
    if (type == 0) continue;
    uint32_t interval = e.Datagram.Interval.get();
    // 0 and 0xFFFFFFFF are not usable intervals and never become the minimum. A minimum of 0 means
    // none is known yet, so the first usable interval replaces it.
    if (interval != 0 && interval != 0xFFFFFFFFu && interval != minimum &&
        (minimum == 0 || minimum > interval))
      minimum = interval;
    uint32_t divisor = aging_interval(interval);
    uint32_t broadcast = e.Broadcast.get(), check = e.Check.get();
    if (broadcast) {
      // Counts the whole intervals passed since the last datagram. With an interval of 900 and a
      // Threshold of 3, an entry goes offline after 2700 seconds (missed 3) and is erased after
      // 6300 (missed 7, more than 2 * 3). A negative Threshold exempts the entry from both.
      uint32_t missed = (now - broadcast) / divisor;
      if (e.Threshold >= 0 && missed >= static_cast<uint32_t>(e.Threshold)) {
        e.State = ENTRY_OFFLINE;
        std::string id = text(e.Datagram.Id), name = text(e.Datagram.Name),
                    host = text(e.Datagram.ServerName);
        SERVER_TRACE(wscore::DEBUG_DISCOVERY,
                     "Offline Device : count %d type %08X DevID:%s DevName:'%s' host: '%s'\n",
                     static_cast<int>(missed), type, id.c_str(), name.c_str(), host.c_str());
        if (missed > 2u * static_cast<uint32_t>(e.Threshold)) {
          SERVER_TRACE(wscore::DEBUG_DISCOVERY,
                       "Zero Out Device : count %d type %08X DevID:%s DevName:'%s' host: '%s'\n",
                       static_cast<int>(missed), type, id.c_str(), name.c_str(), host.c_str());
          // Clearing the entry also clears its Threshold, which has to be put back: with 0 there,
          // the next system to use this slot would count as offline at its first aging.
          memset(&e, 0, sizeof e);
          e.Threshold = ENTRY_THRESHOLD;
          continue;
        }
      }
    } else if (check) {
      // Without a datagram time the entry is measured from the previous aging pass, which left its
      // time in Check.
      uint32_t missed = (now - check) / divisor;
      if (e.Threshold >= 0 && missed >= static_cast<uint32_t>(e.Threshold)) e.State = ENTRY_OFFLINE;
    } else {
      e.State = ENTRY_EMPTY;
    }
    // Only live entries that offer themselves and do not decline can win. The minimum already
    // covers this entry's interval, so a later slot with a usable interval does not displace an
    // earlier one: normally the lowest slot wins, and systems with the same table agree without
    // exchanging votes.
    if (e.State == ENTRY_LIVE && (type & TYPE_ELECTS) && !(type & TYPE_NOT_ELECTED) &&
        (elected < 0 || interval < minimum))
      elected = s;
    // An unnamed system (only short announcements heard): bytes 12 and 13 mark and count the
    // agings since, and the first two make this step a full announcement, which every system
    // of the segment answers with its own.
    auto *raw = reinterpret_cast<uint8_t *>(&e.Datagram);
    // The count goes 1, 2, 3, 4 over successive steps: 1 and 2 ask for a full announcement, 3 only
    // writes the trace, at most once per pass, and 4 ends it. Such a full announcement carries no
    // TYPE_REPLY, which is what makes the receivers answer.
    if (e.State == ENTRY_LIVE && raw[12] == 0 && raw[13] < UNNAMED_MARK_LIMIT) {
      raw[13]++;
      if (raw[13] < 3) kind = DATAGRAM_FULL;
      if (raw[13] == 3 && !verified) {
        verified = true;
        SERVER_TRACE(wscore::DEBUG_DISCOVERY, "%s[%dw]: verify %d %s\n",
                     "VltWbsoBroadcastAndNotifyServer", server->AdapterSockets[j], s, "unnamed");
      }
    }
    e.Check.set(now);
  }
  // A full announcement heard from another system set this bit. The answer is marked TYPE_REPLY so
  // that it does not set the bits of its receivers in turn, which would keep the segment answering
  // itself.
  if (kind == DATAGRAM_SHORT && take_reannounce_bit(server, j, own)) {
    kind = DATAGRAM_FULL | TYPE_REPLY;
    // Spreads the next steps of the systems over the minute by their last octet. For octet 25 the
    // tick goes on from 25, so the next step comes 35 ticks later instead of 60.
    if (tick) *tick = own % 60;
  }
  if (server->Flags & wscore::OPT_DISCOVERY_MASTER_OFF) {
    kind |= TYPE_NOT_ELECTED;
    server->ElectionStates[j] = 0;
  } else {
    kind |= TYPE_ELECTS;
    // This system can win only through its own slot, which announce fills after a successful send.
    // A nonzero election state is what lets notify_management_servers post for this adapter.
    if (elected == own) {
      kind |= TYPE_MASTER;
      server->ElectionStates[j] = own | TYPE_MASTER;
    } else {
      server->ElectionStates[j] = 0;
    }
  }
  if (minimum_interval) *minimum_interval = minimum;
  return kind;
}

int connect_udp_port(wscore::WBSOServer *server, int32_t *socket_ref, int adapter, int options) {
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  // A socket already open is kept, so this may be called before each announcement and opens a new
  // one only after a failed send has reset the handle to -1.
  if (*socket_ref >= 0) return 0;
  int s = wscore::OSSocket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return wscore::Error("OSSocket");
  int on = 1;
  // Must come before bind: the monitor's socket and those of the adapters all bind the same port,
  // which needs SO_REUSEADDR. Bit 0x2 asks for both options, 0x4 for broadcasting alone.
  if ((options & 0x2) && setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    wscore::Error("OSSetSocketOptions");
  if ((options & 0x6) && setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
    wscore::Error("OSSetSocketOptions");
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(server->WBEMPort);
  // Adapter -1 binds to every address, as the monitor does; an announcing socket binds to its
  // adapter's address, so receivers see the sender whose last octet selects the slot.
  at.sin_addr.s_addr = adapter >= 0 ? adapter_address(server, adapter) : INADDR_ANY;
  if (bind(s, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0)
    wscore::DebugPrint("%s[%dw]: Bind Unsuccessful :%d\n", "ConnectUdpPort", s, errno);
  *socket_ref = s;
  return 0;
}

// Builds and sends this step's announcements (step 6).
void announce(wscore::WBSOServer *server, int j, uint32_t kind) {
  connect_udp_port(server, &server->AdapterSockets[j], j, 0x6);
  DiscoveryDatagram d{};
  std::vector<DiscoveryDatagram> out;
  {
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    // The low byte of the group travels in bits 8 to 15 of the type: group 5 adds 0x0500.
    // take_datagram compares it there.
    d.Type.set(kind | ((server->DiscoveryGroups[j] & 0xFF) << 8));
    d.Update.set(server->StartTime);
    // DiscoveryIntervals counts minutes, the datagram seconds: 15 is sent as 900, the unit by
    // which receivers age the entry.
    d.Interval.set(static_cast<uint32_t>(server->DiscoveryIntervals[j]) * 60);
    if ((kind & TYPE_KIND) == DATAGRAM_FULL) {
      snprintf(d.Id, sizeof d.Id, "%.*s", static_cast<int>(sizeof d.Id - 1), server->DeviceId);
      snprintf(d.Name, sizeof d.Name, "%.*s", static_cast<int>(sizeof d.Name - 1),
               server->SystemName);
      const ManagementServer *first = management_servers(server, j);
      // A full announcement is repeated once for each management server that is pending or
      // approved, with that server's name, address and port, so that other systems learn of it.
      // Whether the list is passed on at all depends on the flag of its first node.
      if (first && (first->Flags & MGMT_LISTED)) {
        for (const ManagementServer *m = first; m; m = m->next) {
          if (!strstr(m->Registration, "server=pending") &&
              !strstr(m->Registration, "server=approved"))
            continue;
          DiscoveryDatagram with = d;
          snprintf(with.ServerName, sizeof with.ServerName, "%s", m->HostName);
          memcpy(with.ServerAddress, &m->IpAddress, 4);
          with.ServerPort.set(m->IpPort);
          out.push_back(with);
        }
      }
    }
  }
  // A short announcement, or a full one with no management server to pass on, still goes out once.
  if (out.empty()) out.push_back(d);
  size_t size = (kind & TYPE_KIND) == DATAGRAM_FULL ? DATAGRAM_FULL_SIZE : DATAGRAM_SHORT_SIZE;
  uint32_t own_address = adapter_address(server, j);
  // With two adapters on one segment both announce, but only the first records the system in its
  // table, just as take_datagram files a datagram under the first adapter that matches.
  bool first_of_segment = true;
  for (int i = 0; i < j; i++)
    if (first_octets(adapter_address(server, i)) == first_octets(own_address))
      first_of_segment = false;
  for (const DiscoveryDatagram &g : out) {
    long sent = seams().send(server, j, &g, size);
    if (sent < 0) {
      wscore::Error("OSSendTo");
      wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
      // Closing the socket and storing -1 makes connect_udp_port open a new one at the next
      // announcement. The handle is tested again under the section because a shutdown may have
      // closed it since the send.
      if (server->AdapterSockets[j] >= 0) wscore::closesocket(server->AdapterSockets[j]);
      server->AdapterSockets[j] = -1;
      return;
    }
    if (sent == 0) {
      wscore::Error("OSSendTo");
      return;
    }
    if (!first_of_segment) continue;
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    DiscoveryEntry &own = discovery_table(server, j)[last_octet(own_address)];
    // Only the bytes sent are copied, so a short announcement leaves the name and id of an earlier
    // full one in the entry.
    memcpy(&own.Datagram, &g, size);
    own.Broadcast.set(seams().now());
    own.State = ENTRY_LIVE;
  }
}

extern "C" void WBSONotifier(void *arg) {
  auto *server = static_cast<wscore::WBSOServer *>(arg);
  wscore::NotifierArguments a;
  {
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    // Copied under the section because the server holds a single set of arguments, which the next
    // step may overwrite once this thread's handle is cleared.
    a = server->Notifier;
  }
  // countdown carries whether the posts are due: the countdown itself stays with the caller.
  int32_t due = a.countdown ? 0 : 1;
  notify_management_servers(server, a.adapter, static_cast<uint32_t>(a.interval), &due);
  {
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    // Clearing the handle is the signal that the notifier is finished: it ends a caller's wait and
    // lets the next step start another.
    server->NotifierThread = 0;
  }
  wscore::OSEndThread("WBSONotifier");
}

}  // namespace

int NotifierCallback(HttpClient *client) {
  switch (client->State) {
    case CLIENT_ALLOCATED:  // management servers are reached directly
      WBSOClientDisableProxy(client);
      break;
    case CLIENT_CONNECTED:  // the posts carry no cookies of this server's jar
      WBSOClientDisableCookie(client);
      break;
    case CLIENT_RESPONSE_DONE: {
      // The user object is the node PostToManagementServer handed to the client. A negative client
      // status is stored as 0, which the notifier reads as no answer.
      auto *node = static_cast<ManagementServer *>(WBSOClientGetUserObject(client));
      wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
      node->Status = static_cast<uint32_t>(client->Status > 0 ? client->Status : 0);
      break;
    }
    default:
      break;
  }
  return 1;
}

int PostToManagementServer(wscore::WBSOServer *server, const char *url, const char *body,
                           ManagementServer *node) {
  WBSOClientPostUrlEx(server, url, "application/x-www-form-urlencoded", nullptr, body,
                      static_cast<uint32_t>(strlen(body)), NotifierCallback, node);
  // The result comes back through the node: NotifierCallback stores it when the response is done.
  // The caller has to set Status to 0 first, or a post that gets no response would return the
  // previous one.
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  return static_cast<int>(node->Status);
}

void set_discovery_seams(const DiscoverySeams *s) { seams_in_use.store(s ? s : &REAL_SEAMS); }

DiscoveryEntry *discovery_table(wscore::WBSOServer *server, int adapter) {
  // Null means discovery has no table for this adapter; callers test for it. The pointer is to be
  // used under CS_SERVER.
  if (!server->DiscoveryTables || adapter < 0 || adapter >= server->AdapterCount) return nullptr;
  return reinterpret_cast<DiscoveryEntry *>(server->DiscoveryTables[adapter]);
}

size_t notifier_body(wscore::WBSOServer *server, int j, uint32_t minimum_interval, char *out,
                     size_t size) {
  if (size == 0) return 0;
  std::string body;
  {
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    const DiscoveryEntry *table = discovery_table(server, j);
    uint32_t a = ntohl(adapter_address(server, j));
    for (int s = 0; table && s < wscore::DISCOVERY_ENTRIES; s++) {
      const DiscoveryEntry &e = table[s];
      uint32_t type = e.Datagram.Type.get();
      if (type == 0) continue;
      char number[64];
      std::string row = body.empty() ? "" : "&";
      row += "0=";
      percent_encode(&row, text(e.Datagram.Id));
      snprintf(number, sizeof number, "&1=%08X&2=%d&3=%d.%d.%d.%d", e.Datagram.Update.get(),
               e.State, (a >> 24) & 255, (a >> 16) & 255, (a >> 8) & 255, s);
      row += number;
      if (type & TYPE_MASTER) row += "&4=1";
      std::string name = text(e.Datagram.Name);
      if (!name.empty()) {
        row += "&5=";
        percent_encode(&row, name);
      }
      // The interval goes once, in the first row, in whole minutes: 900 gives &6=15, while
      // anything under 60 is left out.
      if (body.empty() && minimum_interval / 60 != 0) {
        snprintf(number, sizeof number, "&6=%d", static_cast<int>(minimum_interval / 60));
        row += number;
      }
      // The 3 bytes are the closing CR and LF and the NUL. A row that does not fit is dropped
      // whole, together with those after it, so the receiver never gets half a row.
      if (body.size() + row.size() + 3 > size) break;  // the body never exceeds the buffer
      body += row;
    }
  }
  body += "\r\n";
  size_t n = body.size() < size ? body.size() : size - 1;
  memcpy(out, body.data(), n);
  out[n] = '\0';
  return n;
}

void notify_management_servers(wscore::WBSOServer *server, int j, uint32_t minimum_interval,
                               int32_t *countdown) {
  {
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    // Only the elected master posts, so the management servers do not get the same table from
    // every system of the segment.
    if (j < 0 || j >= server->AdapterCount || server->ElectionStates[j] == 0 ||
        !management_servers(server, j))
      return;
  }
  // Here nonzero means due, the reverse of the caller's countdown, where 0 is due; WBSONotifier
  // converts between them. A null pointer also counts as due.
  bool due = !countdown || *countdown != 0;
  uint32_t rested = seams().now();
  std::vector<char> body(NOTIFIER_BUFFER_SIZE);
  // The list only grows while the server runs, so a node stays valid once seen.
  for (ManagementServer *m = nullptr;;) {
    char url[128], host[MGMT_HOST_NAME_SIZE];
    bool notified, pending;
    {
      wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
      m = m ? m->next : management_servers(server, j);
      if (!m || (server->Flags & wscore::SERVER_STOPPING)) break;
      const auto *a = reinterpret_cast<const uint8_t *>(&m->IpAddress);
      snprintf(url, sizeof url, "http://%d.%d.%d.%d:%u%s", a[0], a[1], a[2], a[3],
               static_cast<unsigned>(m->IpPort), m->Url);
      snprintf(host, sizeof host, "%s", m->HostName);
      notified = (m->Flags & MGMT_LISTED) && due;
      pending = strstr(m->Registration, "server=pending") != nullptr;
      if (notified && !management_server_notified(*m)) {
        SERVER_TRACE(wscore::DEBUG_DISCOVERY, "%s[%dw]: %s not approved %s\n", "WBSONotifier",
                     server->AdapterSockets[j], host, m->Registration);
        notified = false;
      }
      // Cleared before the post so that a status found afterwards belongs to this one.
      if (notified) m->Status = 0;
    }
    uint32_t now = seams().now();
    if (now - rested > 10) {
      SERVER_TRACE(wscore::DEBUG_DISCOVERY, "WBSONotifier: Sleep a while in Notifier\n");
      wscore::OSSleep(0);
      rested = now;
    }
    if (!notified) continue;
    notifier_body(server, j, minimum_interval, body.data(), body.size());
    // Posted without the section, since the exchange may take long and the other threads need the
    // section meanwhile. The node is used again only after it is retaken.
    int status = seams().post(server, url, body.data(), m);
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    // Any status, even an error, shows that the server answered and updates its time. No answer
    // matters only for a server whose registration was pending when the loop read it, and then
    // only with the option on.
    if (status != 0) {
      m->Status = static_cast<uint32_t>(status);
      m->Time = seams().now();
    } else if (pending && (server->Flags & wscore::OPT_AUTO_DISABLE_SERVER_ON)) {
      wscore::DebugPrint("Server Disabled \n");
      set_registration_state(m, "disabled");
    }
  }
}

int take_datagram(wscore::WBSOServer *server, const uint8_t *bytes, size_t size, uint32_t sender) {
  if (!bytes || size == 0) return -1;
  uint32_t now = seams().now();
  int taken = -1;
  uint32_t type = 0;
  {
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    for (int j = 0; j < server->AdapterCount && taken < 0; j++) {
      if (first_octets(adapter_address(server, j)) != first_octets(sender) ||
          !discovery_table(server, j))
        continue;
      taken = j;
    }
    if (taken >= 0 && size <= DATAGRAM_TABLE_LIMIT) {
      DiscoveryEntry &e = discovery_table(server, taken)[last_octet(sender)];
      // Copies no more than an entry holds and no more than arrived. A short datagram thus
      // refreshes the type and interval but keeps the names from an earlier full one.
      memcpy(&e.Datagram, bytes, size < DATAGRAM_FULL_SIZE ? size : DATAGRAM_FULL_SIZE);
      e.Broadcast.set(now);
      e.State = ENTRY_LIVE;
      type = e.Datagram.Type.get();
      // A full announcement that is not itself a reply asks the segment to introduce itself: the
      // bit set here turns this system's next short announcement into a full reply.
      if ((type & TYPE_KIND) == DATAGRAM_FULL && !(type & TYPE_REPLY))
        reannounce_all(server, taken);
    } else {
      taken = -1;
    }
  }
  if (taken < 0) {
    char from[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &sender, from, sizeof from);
    SERVER_TRACE(wscore::DEBUG_DISCOVERY, "%s[%dw]: not in segment %s\n",
                 "WBSOActiveDiscoveryMonitor", server->MonitorSocket, from);
    bool full;
    {
      wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
      full = (server->Flags & wscore::OPT_FULL_DISCOVERY_ON) != 0;
    }
    if (full) record_full_discovery(server, bytes, size, sender);
    return -1;
  }
  // The size is tested as well as the type because the server fields below lie in the part that
  // only a full datagram has.
  if ((type & TYPE_KIND) != DATAGRAM_FULL || size < DATAGRAM_FULL_SIZE ||
      GetDiscoveryState(type) == 3)
    return taken;
  DiscoveryDatagram d;
  memcpy(&d, bytes, sizeof d);
  uint32_t group;
  {
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    group = server->DiscoveryGroups[taken];
  }
  uint32_t address;
  memcpy(&address, d.ServerAddress, sizeof address);
  std::string host = text(d.ServerName);
  uint32_t port = d.ServerPort.get();
  // Group 0 accepts management servers from any sender; otherwise the sender's group must match,
  // so group 5 takes only types with 0x05 in bits 8 to 15. A datagram without a name, address or
  // valid port names no server.
  if ((group == 0 || group == ((type >> 8) & 0xFF)) && !host.empty() && address != 0 && port != 0 &&
      port < 65536)
    VltWbsoAddManagementServer(server, taken, host.c_str(), address, static_cast<uint16_t>(port),
                               0);
  return taken;
}

void record_full_discovery(wscore::WBSOServer *server, const uint8_t *bytes, size_t size,
                           uint32_t sender) {
  std::string path = std::string(server->StartupConfig->ConfigBase) + "/" + DISCOVERY_FILE;
  rt::Fd fd(VltWbsoOpenSharedFileWithWait(path.c_str(), SHARED_OPEN, wscore::OS_LOCK_WRITE,
                                          DISCOVERY_FILE_MODE, SHARED_WAIT_SECONDS));
  if (fd.get() < 0) return;
  // Zeroed first, so the fields a short datagram does not bring are 0 in the file.
  DiscoveryRecord record{};
  memcpy(record.Address, &sender, sizeof record.Address);
  memcpy(&record.Entry, bytes, size < sizeof record.Entry ? size : sizeof record.Entry);
  record.Entry.Broadcast.set(seams().now());
  record.Entry.State = ENTRY_LIVE;
  off_t at = 0;
  // Looks for the sender's record and leaves at on it, or on the end when there is none. The write
  // below therefore replaces or appends, and a partial last record is overwritten, which keeps the
  // records at multiples of their size.
  for (DiscoveryRecord old;; at += static_cast<off_t>(sizeof old)) {
    ssize_t n = pread(fd.get(), &old, sizeof old, at);
    if (n < static_cast<ssize_t>(sizeof old)) break;  // the end, or a short last record
    if (memcmp(old.Address, record.Address, sizeof old.Address) == 0) break;
  }
  if (pwrite(fd.get(), &record, sizeof record, at) != static_cast<ssize_t>(sizeof record))
    wscore::DebugPrint("%s: cannot write %s\n", "WBSOActiveDiscoveryMonitor", path.c_str());
}

void VltWbsoBroadcastAndNotifyServer(wscore::WBSOServer *server, uint32_t *tick,
                                     int32_t *notify_countdown, int32_t *announce_countdown,
                                     uint32_t *minimum_interval, uint32_t kind, int j, int wait) {
  uint32_t minimum = minimum_interval ? *minimum_interval : 0;
  bool announce_now;
  {
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    if (!discovery_table(server, j) || !server->ElectionStates) return;
    kind = age_and_elect(server, j, kind, tick, &minimum, seams().now());
    // Only an announcement made reloads the countdown: one held back while the monitor has no
    // socket yet (the first pass may come before it) goes out at the next step.
    announce_now = server->MonitorSocket >= 0 && (!announce_countdown || *announce_countdown == 0);
    // The countdown is in steps: 15 set here becomes 14 at the end of this step and 0 after
    // fifteen, so the sixteenth announces again. A value of -1 is never counted down.
    if (announce_now && announce_countdown) *announce_countdown = server->DiscoveryIntervals[j];
  }
  if (minimum_interval) *minimum_interval = minimum;
  if (announce_now) announce(server, j, kind);
  bool started = false;
  {
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    // One notifier serves all adapters. While it runs for another, this adapter's countdown is
    // left alone, so a due post is tried again at the next step.
    if (!server->NotifierThread) {
      int32_t due = !notify_countdown || *notify_countdown == 0;
      server->Notifier = {static_cast<int32_t>(minimum), due ? 0 : 1, j};
      // Started while the section is held: the new thread needs the section to read its arguments
      // and to clear the handle, so it cannot clear it before it is stored here.
      server->NotifierThread =
          wscore::OSStartThread("WBSONotifier", WBSONotifier, server->StackSize, server);
      started = server->NotifierThread != 0;
      if (started && notify_countdown) {
        // The reload is in minutes, one per step: a minimum of 900 gives 15, then 14 after this
        // step. With no minimum known it stays 0 and the next step is due again.
        if (*notify_countdown == 0) *notify_countdown = static_cast<int32_t>(minimum / 60);
        if (*notify_countdown != 0 && *notify_countdown != -1) (*notify_countdown)--;
      }
    }
  }
  if (started && wait) {
    wscore::DebugPrint("%s: Wait for Notification completion - Adapter %d \n",
                       "VltWbsoBroadcastAndNotifyServer", j);
    for (int i = 0;; i++) {
      {
        wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
        if (!server->NotifierThread) break;
        if (i >= NOTIFIER_WAIT_POLLS) {
          // Stops waiting for a notifier that takes too long and gives up its handle, so that
          // later steps can start a new one.
          server->NotifierThread = 0;
          break;
        }
      }
      wscore::OSSleep(10);
    }
  }
  if (announce_countdown && *announce_countdown != 0 && *announce_countdown != -1)
    (*announce_countdown)--;
}

namespace {

extern "C" void WBSOActiveDiscoveryMonitor(void *arg) {
  auto *server = static_cast<wscore::WBSOServer *>(arg);
  connect_udp_port(server, &server->MonitorSocket, -1, 0x2);
  int s;
  {
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    s = server->MonitorSocket;
  }
  if (s < 0) wscore::DebugPrint("%s: UDP error\n", "WBSOActiveDiscoveryMonitor");
  // A stop is seen within a second even when no datagram comes.
  timeval wait{1, 0};
  if (s >= 0) (void)setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  while (s >= 0 && discovery_on(server)) {
    uint8_t buffer[256] = {};
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &len);
    {
      wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
      // The socket is compared after each receive because a shutdown may have taken it away during
      // the wait; what was received then is dropped.
      if (server->MonitorSocket != s) break;  // the shutdown closed it
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) {
      int e = wscore::Error("OSReceiveFrom");
      SERVER_TRACE(wscore::DEBUG_SOCKET, "%s[%d]: bytesReceived %d error %d\n",
                   "WBSOActiveDiscoveryMonitor", s, static_cast<int>(n), e);
      wscore::OSSleep(0);
      continue;
    }
    take_datagram(server, buffer, static_cast<size_t>(n), from.sin_addr.s_addr);
  }
  // The shutdown only shuts the socket down and forgets it: the monitor closes its own socket.
  {
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    if (server->MonitorSocket == s) server->MonitorSocket = -1;
    server->MonitorThread = 0;
  }
  if (s >= 0) wscore::closesocket(s);
  wscore::DebugPrint("%s[%dw]: shutdown\n", "WBSOActiveDiscoveryMonitor", s);
  wscore::OSEndThread("WBSOActiveDiscoveryMonitor");
}

// One element per adapter, owned by the broadcaster thread alone and so used without the section.
// All start at 0, which makes the first step, announcement and notification due at once.
struct BroadcasterArrays {
  std::vector<uint32_t> tick, kind, minimum;
  std::vector<int32_t> announce, notify;
};

extern "C" void WBSOBroadcaster(void *arg) {
  auto *server = static_cast<wscore::WBSOServer *>(arg);
  size_t n = server->AdapterCount > 0 ? static_cast<size_t>(server->AdapterCount) : 0;
  BroadcasterArrays a{std::vector<uint32_t>(n), std::vector<uint32_t>(n), std::vector<uint32_t>(n),
                      std::vector<int32_t>(n), std::vector<int32_t>(n)};
  for (bool first = true; !stopping(server); first = false) {
    // A tick is 20 short sleeps rather than one long one, so a stop is noticed between them.
    if (!first)
      for (int i = 0; i < 20 && !stopping(server); i++) wscore::OSSleep(50);
    if (!discovery_on(server)) {
      // Discovery that is off at the start ends the thread; turned off later it only pauses the
      // steps, and the ticks stand still until it is on again.
      if (first) break;
      continue;
    }
    for (size_t j = 0; j < n && !stopping(server); j++) {
      if (a.tick[j] % 60 == 0) {
        if (a.kind[j] == 0) a.kind[j] = DATAGRAM_FULL;
        VltWbsoBroadcastAndNotifyServer(server, &a.tick[j], &a.notify[j], &a.announce[j],
                                        &a.minimum[j], a.kind[j], static_cast<int>(j), 0);
        // Only the first step asks for a full announcement. Later ones start as short, and
        // age_and_elect raises them when a system is unnamed or has asked for an answer.
        a.kind[j] = DATAGRAM_SHORT;
      }
      a.tick[j]++;
    }
  }
  wscore::DebugPrint("%s: shutdown\n", "WBSOBroadcaster");
  {
    wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
    server->BroadcasterThread = 0;
  }
  wscore::OSEndThread("WBSOBroadcaster");
}

}  // namespace

void StartDiscoveryThreads(wscore::WBSOServer *server) {
  if (!server->DiscoveryTables || server->AdapterCount <= 0) return;
  // A nonzero handle means the thread is running, and each thread clears its own on leaving, so a
  // repeated call starts only what is missing.
  if (!server->MonitorThread)
    server->MonitorThread = wscore::OSStartThread(
        "WBSOActiveDiscoveryMonitor", WBSOActiveDiscoveryMonitor, server->StackSize, server);
  if (!server->BroadcasterThread)
    server->BroadcasterThread =
        wscore::OSStartThread("WBSOBroadcaster", WBSOBroadcaster, server->StackSize, server);
}

}  // namespace wssvc
