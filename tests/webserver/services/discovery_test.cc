/*
 * Drives discovery one step at a time, with the clock, the datagram sender and the poster replaced
 * by fakes. A test feeds datagrams to take_datagram, which fills the adapter's table, then runs
 * VltWbsoBroadcastAndNotifyServer to age the entries, elect a master, announce and post. What
 * comes out is read from the World record, the server's own words and the list of management
 * servers. The fakes reach that record through a global pointer, so the fixture sets it before
 * installing them and clears it after removing them. One test swaps in the real post against a
 * local script server, and the last one reads the discovery file.
 */
#include "webserver/services/discovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/webserver/services/discovery_support.h"
#include "tests/webserver/services/script_server.h"
#include "webserver/core/pool_string.h"
#include "webserver/core/sections.h"
#include "webserver/core/user_options.h"
#include "webserver/services/mgmtservers.h"

namespace {

using namespace wssvc;
using wssvctest::ip;

// The fake world of the discovery seams: a clock, the datagrams sent and the posts made.
struct World {
  // Differs from the server's StartTime of 1700000000, so a test can tell which of the two a field
  // was filled from.
  uint32_t now = 1800000000;
  std::vector<std::vector<uint8_t>> sent;
  std::vector<std::pair<std::string, std::string>> posts;  // url, body
  // Returned by the fake post as the HTTP status; 0 plays a server that gave no answer.
  int status = 200;
};
// The lambdas below capture nothing and find their state here. It is valid only while a Discovery
// fixture exists.
World *world;

// The order is clock, send, post; tests that replace one of them take the others from this object
// as fake.now, fake.send or fake.post.
const DiscoverySeams fake{
    [] { return world->now; },
    [](wscore::WBSOServer *, int, const void *bytes, size_t size) -> long {
      auto *b = static_cast<const uint8_t *>(bytes);
      // The bytes are copied, so a test can examine them after the sender's buffer has gone.
      world->sent.emplace_back(b, b + size);
      // Returning the full size reports success; the failing sender further down returns -1
      // instead.
      return static_cast<long>(size);
    },
    [](wscore::WBSOServer *, const char *url, const char *body, ManagementServer *) {
      world->posts.emplace_back(url, body);
      return world->status;
    },
};

// Fields not set here stay zero, and snprintf cuts a long id or name so that it still ends in NUL.
// The fixed Update value has four different bytes, so a swapped byte order would show in the
// posted rows, which expect 1=11223344.
DiscoveryDatagram datagram(uint32_t type, uint32_t interval, const char *id, const char *name) {
  DiscoveryDatagram d{};
  d.Type.set(type);
  d.Update.set(0x11223344);
  d.Interval.set(interval);
  snprintf(d.Id, sizeof d.Id, "%s", id);
  snprintf(d.Name, sizeof d.Name, "%s", name);
  return d;
}

class Discovery : public ::testing::Test {
 protected:
  Discovery() : server_(tr_.root() + "/wbem", {"10.0.0.3"}) {
    world = &world_;
    set_discovery_seams(&fake);
  }
  // The fakes are removed before the pointer is cleared, so no installed fake can meet a null
  // world.
  ~Discovery() override {
    set_discovery_seams(nullptr);
    world = nullptr;
  }
  wscore::WBSOServer *s() { return server_.get(); }
  DiscoveryEntry &slot(int n) { return discovery_table(s(), 0)[n]; }
  // The size is passed apart from the struct, so a test can hand over a full datagram's memory and
  // declare only the short part of it received.
  int take(const DiscoveryDatagram &d, size_t size, const char *from) {
    return take_datagram(s(), reinterpret_cast<const uint8_t *>(&d), size, ip(from));
  }
  // Reads the first adapter's bits only. For n = 200 it tests byte 25, bit 0.
  bool reannounce_bit(int n) { return s()->ReannounceBitmaps[n / 8] & (1 << (n % 8)); }
  // Passes null for the tick, notify and countdown counters. In the tests that use it, a step then
  // announces or posts at every call instead of waiting for a countdown. A null minimum is
  // accepted too.
  void step(uint32_t kind, uint32_t *minimum) {
    VltWbsoBroadcastAndNotifyServer(s(), nullptr, nullptr, nullptr, minimum, kind, 0, 1);
  }

  // Must be declared before server_, whose constructor takes its path from this root.
  sbxtest::TempRoot tr_;
  wssvctest::AdapterServer server_;
  World world_;
};

// Follows slot 7 through a full and then a short announcement, then tries a reply and the limits
// of segment and size.
TEST_F(Discovery, DatagramsEnterTheSlotOfTheirSender) {
  DiscoveryDatagram full = datagram(DATAGRAM_FULL | TYPE_ELECTS, 900, "dev-7", "seven");
  EXPECT_EQ(take(full, DATAGRAM_FULL_SIZE, "10.0.0.7"), 0);
  EXPECT_EQ(slot(7).State, ENTRY_LIVE);
  EXPECT_EQ(slot(7).Broadcast.get(), world_.now);
  EXPECT_TRUE(reannounce_bit(3) && reannounce_bit(200)) << "everyone answers a full announcement";
  // Cleared so that the later check of bit 3 proves something: neither the short announcement nor
  // the reply may set it again.
  memset(s()->ReannounceBitmaps, 0, 32);

  DiscoveryDatagram shorter = datagram(DATAGRAM_SHORT | TYPE_ELECTS, 60, "", "");
  world_.now += 30;
  EXPECT_EQ(take(shorter, DATAGRAM_SHORT_SIZE, "10.0.0.7"), 0);
  EXPECT_EQ(slot(7).Datagram.Interval.get(), 60u);
  EXPECT_STREQ(slot(7).Datagram.Id, "dev-7") << "a short announcement keeps the names";
  EXPECT_STREQ(slot(7).Datagram.Name, "seven");
  EXPECT_EQ(slot(7).Broadcast.get(), world_.now);

  DiscoveryDatagram reply = datagram(DATAGRAM_FULL | TYPE_ELECTS | TYPE_REPLY, 900, "d", "n");
  EXPECT_EQ(take(reply, DATAGRAM_FULL_SIZE, "10.0.0.8"), 0);
  EXPECT_FALSE(reannounce_bit(3)) << "a reply makes nobody answer";

  // The first sender ends in 7 like the earlier one but has a different third byte, so an index
  // taken from the last byte alone would have put it in slot 7.
  struct Case {
    const char *name;
    size_t size;
    const char *from;
    int taken;
  } refused[] = {
      {"another segment", DATAGRAM_FULL_SIZE, "10.0.1.7", -1},
      {"longer than a table slot", 222, "10.0.0.9", -1},
      {"the longest a slot takes", 221, "10.0.0.10", 0},
  };
  // The 0x41 bytes after the real datagram make anything copied from beyond its end recognisable.
  std::vector<uint8_t> big(256, 0x41);
  memcpy(big.data(), &full, sizeof full);
  for (const Case &c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(take_datagram(s(), big.data(), c.size, ip(c.from)), c.taken);
  }
  // A refused datagram must leave its slot untouched, not half written.
  EXPECT_EQ(slot(9).State, ENTRY_EMPTY);
  EXPECT_EQ(slot(10).Broadcast.get(), world_.now) << "only 212 bytes are copied";
}

// Removes one obstacle at a time: first the wrong group, then the wrong discovery state, then the
// impossible port. Each refusal must leave the list empty, so the entry found at the end can only
// come from the last datagram.
TEST_F(Discovery, AnnouncedManagementServersAreLearntBoundedAndUnnotified) {
  // The group sits in the type word from bit 8 upwards, so 7 << 8 announces group 7.
  DiscoveryDatagram d = datagram(DATAGRAM_FULL | TYPE_ELECTS | (7 << 8), 900, "id", "name");
  // With no NUL in the field, a plain string copy would run on into the next fields. The learnt
  // name has to stop at 63 characters plus its terminator.
  memset(d.ServerName, 'm', sizeof d.ServerName);  // unterminated
  uint32_t ms = ip("10.0.0.50");
  memcpy(d.ServerAddress, &ms, 4);
  d.ServerPort.set(280);
  s()->DiscoveryGroups[0] = 8;
  take(d, DATAGRAM_FULL_SIZE, "10.0.0.7");
  EXPECT_EQ(management_servers(s(), 0), nullptr) << "another discovery group";
  s()->DiscoveryGroups[0] = 7;
  d.Type.set(DATAGRAM_FULL | (7 << 8));  // discovery state 3: never learnt from
  take(d, DATAGRAM_FULL_SIZE, "10.0.0.7");
  EXPECT_EQ(management_servers(s(), 0), nullptr);
  d.Type.set(DATAGRAM_FULL | TYPE_NOT_ELECTED | (7 << 8));
  // 70000 is above 65535, the largest port; cut to 16 bits it would look like port 4464.
  d.ServerPort.set(70000);
  take(d, DATAGRAM_FULL_SIZE, "10.0.0.7");
  EXPECT_EQ(management_servers(s(), 0), nullptr) << "no such port";
  d.ServerPort.set(280);
  take(d, DATAGRAM_FULL_SIZE, "10.0.0.7");
  const ManagementServer *e = management_servers(s(), 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::string(e->HostName), std::string(63, 'm'));
  // Being heard in a datagram only lists the server; it takes a registration before tables are
  // posted to it.
  EXPECT_FALSE(management_server_notified(*e));
}

TEST_F(Discovery, AgingWithAFakeClock) {
  struct Case {
    const char *name;
    uint32_t interval;
    uint32_t after;  // seconds since the last datagram
    uint8_t state;
    bool cleared;
  } cases[] = {
      {"within five intervals", 60, 299, ENTRY_LIVE, false},
      {"five intervals missed", 60, 300, ENTRY_OFFLINE, false},
      {"eleven intervals missed", 60, 660, ENTRY_OFFLINE, true},
      {"interval 0 ages by fifteen minutes", 0, 5 * 900 - 1, ENTRY_LIVE, false},
      {"interval 0, five times fifteen minutes", 0, 5 * 900, ENTRY_OFFLINE, false},
      {"interval below a minute", 1, 4000, ENTRY_LIVE, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Wipes what the previous case left in the slot. The threshold has to be put back because the
    // memset clears it as well.
    memset(&slot(9), 0, sizeof(DiscoveryEntry));
    slot(9).Threshold = ENTRY_THRESHOLD;
    DiscoveryDatagram d = datagram(DATAGRAM_FULL, c.interval, "nine", "nine");
    take(d, DATAGRAM_FULL_SIZE, "10.0.0.9");
    world_.now += c.after;
    uint32_t minimum = 0;
    // Adapter and monitor sockets are both closed here, so the step ages the table without sending
    // anything.
    step(DATAGRAM_SHORT, &minimum);
    // Checks both directions at once: the type must be 0 in the cleared case and nonzero in the
    // others. A cleared slot still keeps its threshold.
    EXPECT_EQ(slot(9).Datagram.Type.get() == 0, c.cleared);
    if (c.cleared)
      EXPECT_EQ(slot(9).Threshold, ENTRY_THRESHOLD);
    else
      EXPECT_EQ(slot(9).State, c.state);
  }
}

// Slots 3 and 9 both hold live candidates, and 3 wins as the lower one. That is the adapter's own
// address, so this server becomes master.
TEST_F(Discovery, TheLowestLiveCandidateIsElectedAndAnnouncesIt) {
  // An announcement needs both this adapter socket and an open monitor socket. The fake sender
  // never uses the descriptor.
  server_.give_socket(0);
  s()->MonitorSocket = 2;  // open: announcements go out (through the fake)
  for (const char *from : {"10.0.0.3", "10.0.0.9"}) {
    DiscoveryDatagram d = datagram(DATAGRAM_FULL | TYPE_ELECTS, 900, from, from);
    take(d, DATAGRAM_FULL_SIZE, from);
  }
  uint32_t minimum = 0;
  step(DATAGRAM_FULL, &minimum);
  EXPECT_EQ(minimum, 900u);
  // The election state combines the winner's slot number with the master flag, which is set
  // because the winner is this server.
  EXPECT_EQ(s()->ElectionStates[0], 3u | TYPE_MASTER);
  ASSERT_EQ(world_.sent.size(), 1u);
  ASSERT_EQ(world_.sent[0].size(), DATAGRAM_FULL_SIZE);
  DiscoveryDatagram sent;
  memcpy(&sent, world_.sent[0].data(), sizeof sent);
  EXPECT_EQ(sent.Type.get(), DATAGRAM_FULL | TYPE_ELECTS | TYPE_MASTER);
  // The adapter's interval is kept in minutes and announced in seconds: 15 * 60 = 900.
  EXPECT_EQ(sent.Interval.get(), 15u * 60);
  EXPECT_EQ(sent.Update.get(), s()->StartTime);
  EXPECT_STREQ(sent.Id, "device-1");
  EXPECT_STREQ(sent.Name, "system one");
  EXPECT_EQ(slot(3).Datagram.Type.get(), sent.Type.get()) << "our own slot holds what we sent";

  // The full announcements heard asked every system to answer once with its own.
  step(DATAGRAM_SHORT, &minimum);
  ASSERT_EQ(world_.sent.size(), 2u);
  // A short announcement was asked for, but the pending reannounce bit turns it into a full one
  // marked as a reply. The reply is sent once; the third datagram is short again.
  ASSERT_EQ(world_.sent[1].size(), DATAGRAM_FULL_SIZE);
  memcpy(&sent, world_.sent[1].data(), sizeof sent);
  EXPECT_EQ(sent.Type.get(), DATAGRAM_FULL | TYPE_REPLY | TYPE_ELECTS | TYPE_MASTER);

  // With the master role switched off, the server announces itself as not elected and its election
  // state falls to 0, although slot 9 is still a candidate.
  s()->Flags |= wscore::OPT_DISCOVERY_MASTER_OFF;
  step(DATAGRAM_SHORT, &minimum);
  ASSERT_EQ(world_.sent.size(), 3u);
  EXPECT_EQ(world_.sent[2].size(), DATAGRAM_SHORT_SIZE);
  // Only the short part is overwritten; the rest of sent still holds the previous datagram, so
  // only Type is compared below.
  memcpy(&sent, world_.sent[2].data(), DATAGRAM_SHORT_SIZE);
  EXPECT_EQ(sent.Type.get(), DATAGRAM_SHORT | TYPE_NOT_ELECTED);
  EXPECT_EQ(s()->ElectionStates[0], 0u);
}

// The broadcaster's first pass can come before the monitor has its socket: the announcement it
// holds back goes out at the next step, not an announcement interval later.
TEST_F(Discovery, AnAnnouncementHeldBackByAClosedMonitorGoesOutAtTheNextStep) {
  server_.give_socket(0);
  // These counters keep their values from call to call, as they do for a running broadcaster;
  // step() would pass null and lose the countdown.
  uint32_t tick = 0, minimum = 0;
  int32_t notify = 0, countdown = 0;
  VltWbsoBroadcastAndNotifyServer(s(), &tick, &notify, &countdown, &minimum, DATAGRAM_FULL, 0, 1);
  EXPECT_TRUE(world_.sent.empty());
  // The countdown must stay at 0 while nothing could be sent, since reloading it here would delay
  // the announcement by a whole interval.
  EXPECT_EQ(countdown, 0);
  s()->MonitorSocket = 2;
  VltWbsoBroadcastAndNotifyServer(s(), &tick, &notify, &countdown, &minimum, DATAGRAM_FULL, 0, 1);
  ASSERT_EQ(world_.sent.size(), 1u);
  EXPECT_EQ(countdown, 14) << "reloaded with the 15-minute interval and counted down";
  // The countdown is 14 on entry, so this call only lowers it to 13.
  VltWbsoBroadcastAndNotifyServer(s(), &tick, &notify, &countdown, &minimum, DATAGRAM_SHORT, 0, 1);
  EXPECT_EQ(world_.sent.size(), 1u) << "the next one in 14 minutes";
  EXPECT_EQ(countdown, 13);
}

TEST_F(Discovery, AFailedSendClosesTheAdapterSocket) {
  server_.give_socket(0);
  s()->MonitorSocket = 2;
  // Only the send is replaced. The object is local and has to stay alive until the step has
  // returned.
  const DiscoverySeams failing{
      fake.now, [](wscore::WBSOServer *, int, const void *, size_t) -> long { return -1; },
      fake.post};
  set_discovery_seams(&failing);
  step(DATAGRAM_FULL, nullptr);
  // The descriptor is given up and its slot marked -1, which also keeps the fixture from closing
  // it a second time.
  EXPECT_EQ(s()->AdapterSockets[0], -1);
}

// Covers who is posted to and when that stops: a registered server gets the table, one merely
// heard of does not, and a disabled server or a lost master role ends the posts.
TEST_F(Discovery, TheMasterPostsTheTableToApprovedManagementServers) {
  for (const char *from : {"10.0.0.3", "10.0.0.9"}) {
    // The id contains & and =, which separate fields in the posted body, so they must arrive as
    // %26 and %3D.
    DiscoveryDatagram d = datagram(DATAGRAM_FULL | TYPE_ELECTS, 900, "id&x=1", from);
    take(d, DATAGRAM_FULL_SIZE, from);
  }
  VltWbsoAddManagementServer(s(), 0, "ms", ip("10.0.0.60"), 2381, 1);     // registered
  VltWbsoAddManagementServer(s(), 0, "heard", ip("10.0.0.61"), 2381, 0);  // learnt only
  uint32_t minimum = 0;
  // Elects slot 3 and posts within the same step; the post needs no open adapter or monitor
  // socket.
  step(DATAGRAM_SHORT, &minimum);
  ASSERT_EQ(world_.posts.size(), 1u);
  EXPECT_EQ(world_.posts[0].first, "http://10.0.0.60:2381/ActiveDiscovery");
  std::string t = world_.posts[0].second;
  // There is one row for each live slot, in slot order, joined by & and closed by a single line
  // end. Only the row of the adapter's own address carries field 6.
  EXPECT_EQ(t,
            "0=id%26x%3D1&1=11223344&2=1&3=10.0.0.3&5=10.0.0.3&6=15"
            "&0=id%26x%3D1&1=11223344&2=1&3=10.0.0.9&5=10.0.0.9\r\n");
  const ManagementServer *e = management_servers(s(), 0);
  EXPECT_EQ(e->Status, 200u);

  // Without an answer a pending server is disabled when AutoDisableServer is on.
  world_.posts.clear();
  world_.status = 0;
  s()->Flags |= wscore::OPT_AUTO_DISABLE_SERVER_ON;
  // The post is still attempted once; the missing answer to it is what disables the server.
  step(DATAGRAM_SHORT, &minimum);
  EXPECT_EQ(world_.posts.size(), 1u);
  char st[MGMT_REGISTRATION_SIZE];
  registration_state(e->Registration, st, sizeof st);
  EXPECT_STREQ(st, "disabled");
  world_.posts.clear();
  step(DATAGRAM_SHORT, &minimum);
  EXPECT_TRUE(world_.posts.empty()) << "a disabled server is no longer notified";

  // A system that is not the master posts nothing.
  s()->Flags |= wscore::OPT_DISCOVERY_MASTER_OFF;
  // Approves the disabled server again, so that the missing master role is the only thing left to
  // hold back the post.
  ModifyManagementServer(s(), 0, ip("10.0.0.60"), 2381, "approved");
  step(DATAGRAM_SHORT, &minimum);
  EXPECT_TRUE(world_.posts.empty());
}

// The real post: the rows reach a management server through the HTTP client, its status is kept,
// and a server that does not answer gets none.
TEST_F(Discovery, TheNotifierRowsReachAManagementServerThroughTheClient) {
  // Clock and sender stay fake; only the post goes through a real connection.
  const DiscoverySeams real_post{fake.now, fake.send, PostToManagementServer};
  set_discovery_seams(&real_post);
  std::string cache = tr_.root() + "/cache";
  sbxtest::mkdirs(cache);
  s()->CacheDirectory =
      wscore::DuplicatePoolString(&s()->PoolRoot, &s()->PoolGroup, cache.c_str(), "test", __LINE__);
  // The timeout is a setting shared by the whole process. The destructor puts 30 back even when a
  // failed ASSERT leaves the test early, so later tests are not affected.
  struct ShortDeadline {
    ShortDeadline() { wscore::user_settings().ClientTimeoutSeconds = 5; }
    ~ShortDeadline() { wscore::user_settings().ClientTimeoutSeconds = 30; }
  } deadline;
  wssvctest::ScriptServer ms([](const std::string &) {
    return std::string("HTTP/1.0 202 Accepted\r\nContent-Length: 2\r\n\r\nok");
  });
  DiscoveryDatagram d = datagram(DATAGRAM_FULL | TYPE_ELECTS, 900, "id one", "10.0.0.3");
  take(d, DATAGRAM_FULL_SIZE, "10.0.0.3");
  // The port comes from the script server, and the address is loopback, outside the adapter's
  // segment: a registered server need not be in it.
  VltWbsoAddManagementServer(s(), 0, "ms", ip("127.0.0.1"), ms.port(), 1);
  uint32_t minimum = 0;
  step(DATAGRAM_SHORT, &minimum);

  std::vector<std::string> got = ms.requests();
  ASSERT_EQ(got.size(), 1u);
  const std::string &r = got[0];
  EXPECT_EQ(wssvctest::request_line(r), "POST /ActiveDiscovery HTTP/1.0");
  EXPECT_EQ(wssvctest::header_of(r, "Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(wssvctest::header_of(r, "Veltra-WBEM-Flags"), "NoCookie");
  std::string rows = "0=id%20one&1=11223344&2=1&3=10.0.0.3&5=10.0.0.3&6=15\r\n";
  EXPECT_EQ(wssvctest::header_of(r, "Content-Length"), std::to_string(rows.size()));
  // Skips the four bytes of the blank line that ends the headers and compares everything after it,
  // so surplus body bytes would fail too.
  EXPECT_EQ(r.substr(r.find("\r\n\r\n") + 4), rows);
  const ManagementServer *e = management_servers(s(), 0);
  EXPECT_EQ(e->Status, 202u);
  // The time kept with the status comes from the discovery clock, here the fake one, and not from
  // the system.
  EXPECT_EQ(e->Time, world_.now);

  // A closed port answers nothing: with AutoDisableServer the pending server is disabled.
  uint16_t closed;
  {
    // Lives only to obtain a port number that was free a moment ago; leaving the block destroys
    // the server, so nothing listens there afterwards.
    wssvctest::ScriptServer gone([](const std::string &) { return std::string(); });
    closed = gone.port();
  }
  VltWbsoAddManagementServer(s(), 0, "gone", ip("127.0.0.1"), closed, 1);
  s()->Flags |= wscore::OPT_AUTO_DISABLE_SERVER_ON;
  step(DATAGRAM_SHORT, &minimum);
  char st[MGMT_REGISTRATION_SIZE];
  // New servers are appended, so e is still the first one and e->next the one whose port is
  // closed. Only the server that failed to answer is disabled.
  registration_state(e->next->Registration, st, sizeof st);
  EXPECT_EQ(e->next->Status, 0u);
  EXPECT_STREQ(st, "disabled");
  EXPECT_GE(ms.requests().size(), 2u) << "the answering server is posted to again";
}

TEST_F(Discovery, OtherSegmentsAreRecordedInTheDiscoveryFile) {
  std::string path = tr_.root() + "/wbem/DISCOVER.DAT";
  // Creates the wbem directory, without which the discovery file could not be created there.
  tr_.write("wbem/keep", "");
  DiscoveryDatagram d = datagram(DATAGRAM_FULL, 900, "far", "far");
  take(d, DATAGRAM_FULL_SIZE, "172.16.0.4");
  struct stat st {};
  EXPECT_NE(stat(path.c_str(), &st), 0) << "FullDiscovery is off";
  s()->Flags |= wscore::OPT_FULL_DISCOVERY_ON;
  take(d, DATAGRAM_FULL_SIZE, "172.16.0.4");
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // One record takes 226 bytes, so the two records expected later make 452.
  EXPECT_EQ(st.st_size, 226);
  world_.now += 5;
  take(d, DATAGRAM_FULL_SIZE, "172.16.0.4");
  take(d, DATAGRAM_SHORT_SIZE, "172.16.0.5");
  std::string bytes = sbxtest::read_file(path);
  // Has to be an ASSERT: the memcpy below reads two records from these bytes.
  ASSERT_EQ(bytes.size(), 452u);
  DiscoveryRecord r[2];
  memcpy(r, bytes.data(), sizeof r);
  uint32_t first;
  memcpy(&first, r[0].Address, 4);
  EXPECT_EQ(first, ip("172.16.0.4"));
  EXPECT_STREQ(r[0].Entry.Datagram.Id, "far");
  EXPECT_EQ(r[0].Entry.Broadcast.get(), world_.now) << "overwritten in place";
  EXPECT_EQ(r[0].Entry.State, ENTRY_LIVE);
  EXPECT_EQ(r[1].Entry.Datagram.Id[0], '\0') << "a short datagram, zero-filled";
}

}  // namespace
