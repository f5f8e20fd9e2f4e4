// The discovery tags' lists: management servers per adapter with their date texts, and the
// discovery tables followed by the records of the discovery file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <cstdarg>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/webserver/services/form_fixture.h"
#include "webserver/services/discovery.h"
#include "webserver/services/mgmtservers.h"
#include "webserver/services/system_tags.h"

namespace {

using namespace wssvc;

using wssvctest::capture;
using wssvctest::captured;

// Plays a host with two network adapters by pointing the server record at arrays inside the
// fixture. The tests fill those arrays directly and compare the JavaScript text the tags write.
class DiscoveryTags : public ::testing::Test {
 protected:
  DiscoveryTags() {
    wscore::WBSOServer *s = f.server();
    host.h_addrtype = AF_INET;
    host.h_length = 4;
    host.h_addr_list = list;
    s->HostEntity = &host;
    s->AdapterCount = 2;
    s->ManagementServers = servers;
    s->DiscoveryGroups = groups;
    s->DiscoveryTables = tables;
    f.setup(&form);
  }
  // Runs the handler of the named row and returns a copy of its output, so a later call that
  // clears the shared buffer does not disturb it. The handler is expected to answer 1; an unknown
  // name fails the test and gives an empty string.
  std::string call(const char *name) {
    captured().clear();
    for (const WBSOHtmlTag *row = VltWbsoSystemTags(); row->Name; row++)
      if (strcmp(row->Name, name) == 0) {
        EXPECT_EQ(row->Handler(&form, capture, 0), 1u);
        return captured();
      }
    ADD_FAILURE() << "no row " << name;
    return "";
  }

  wssvctest::FormFixture f;
  FormRequest form;
  hostent host{};
  uint32_t addresses[2] = {inet_addr("10.0.0.5"), inet_addr("192.168.1.9")};
  char *list[3] = {reinterpret_cast<char *>(&addresses[0]), reinterpret_cast<char *>(&addresses[1]),
                   nullptr};
  void *servers[2] = {};
  uint32_t groups[2] = {4, 0};
  DiscoveryEntry table[wscore::DISCOVERY_ENTRIES] = {};
  // The second adapter has no discovery table and must add no rows.
  uint8_t *tables[2] = {reinterpret_cast<uint8_t *>(table), nullptr};
};

TEST_F(DiscoveryTags, ManagementServersOfEveryAdapter) {
  VltWbsoAddManagementServer(f.server(), 0, "ms<1>", inet_addr("10.0.0.60"), 2381, 1);
  auto *e = static_cast<ManagementServer *>(servers[0]);
  // A fixed time makes the date text predictable: 1700000000 is 22:13:20 UTC on 14 November 2023,
  // printed without the seconds.
  e->Time = 1700000000;
  std::string out = call("ObjectManagementServers");
  EXPECT_NE(out.find("ManagementServers[0] = new ObjectManagementServers(0,\r\n167772165,\r\n4,\r\n"
                     "\"ms\\x3C1\\x3E\",\r\n167772220,\r\n2381,\r\n\"/ActiveDiscovery\",\r\n"
                     "\"11/14/2023 22:13\",\r\n0,\r\n\"pending\",\r\n2);"),
            std::string::npos)
      << out;
  EXPECT_NE(
      out.find("ManagementServers[1] = new ObjectManagementServers(1,\r\n3232235785,\r\n0,\r\n"
               "\"\",\r\n0,\r\n0,\r\n\"\",\r\n\"--/--/---- --:--\",\r\n0,\r\n\"\",\r\n2);"),
      std::string::npos)
      << "an adapter without entries is listed once";
  // One real entry plus the placeholder row of the empty adapter.
  EXPECT_NE(out.find("ManagementServersCount = 2;"), std::string::npos);
  // Unregistering names the same adapter, name, address and port as the registration. The entry
  // stays in the list and only its state text changes.
  UnregisterManagementServer(f.server(), 0, "ms<1>", inet_addr("10.0.0.60"), 2381);
  EXPECT_NE(call("ObjectManagementServers").find("\"unregistered\""), std::string::npos);
}

TEST_F(DiscoveryTags, DiscoveryTablesThenTheDiscoveryFile) {
  table[7].Datagram.Type.set(0x30000002);
  snprintf(table[7].Datagram.Name, sizeof table[7].Datagram.Name, "seven");
  table[7].Datagram.Interval.set(900);
  table[7].State = ENTRY_LIVE;
  DiscoveryRecord r{};
  uint32_t far = inet_addr("172.16.0.4");
  memcpy(r.Address, &far, 4);
  r.Entry.Datagram.Type.set(0x40000002);
  std::string file(reinterpret_cast<const char *>(&r), sizeof r);
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // tag reads it. The five bytes after the record are too few for another one.
  std::ofstream(f.config() + "/DISCOVER.DAT", std::ios::binary) << file << "short";
  std::string out = call("ObjectDiscoveryData");
  EXPECT_NE(
      out.find("DiscoveryData[0] = new ObjectDiscoveryData(167772167,\r\n805306370,\r\n\"\",\r\n"
               "\"seven\",\r\n900,\r\n\"--/--/---- --:--\",\r\n\"--:--\",\r\n\"--:--\",\r\n0,\r\n1,"
               "\r\n1,\r\n2);"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("DiscoveryData[1] = new ObjectDiscoveryData(2886729732,\r\n1073741826,"),
            std::string::npos);
  EXPECT_NE(out.find("DiscoveryDataCount = 2;"), std::string::npos)
      << "the short record is skipped";
}

}  // namespace
