/*
 * Checks how the adapter list is filled and how host lookup uses it: loopback is left out of the
 * list, and looking up the machine's own name answers with that list in place of the resolver's
 * addresses. Lookups write into a HostLookup supplied by the caller, so that object must outlive
 * the hostent returned.
 */
#include "webserver/core/hostlookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "webserver/core/socket.h"

namespace {

using namespace wscore;

// Stops at the null pointer and not at count, so the terminator is tested too. Each text is copied
// at once because inet_ntoa reuses its buffer.
std::vector<std::string> addresses(const AdapterList &list) {
  std::vector<std::string> out;
  for (int i = 0; list.pointers[i] != nullptr; i++)
    out.push_back(inet_ntoa(*reinterpret_cast<in_addr *>(list.pointers[i])));
  return out;
}

TEST(Adapters, LoopbackSkippedOrderKeptAtMostFourteen) {
  AdapterList list{};
  for (const char *a : {"127.0.0.1", "10.1.2.3", "192.168.5.7"})
    AdapterListAdd(&list, inet_addr(a));
  EXPECT_EQ(addresses(list), (std::vector<std::string>{"10.1.2.3", "192.168.5.7"}));
  AdapterList many{};
  // Twenty are offered and the first fourteen stay, so the last one kept is 10.0.0.14.
  for (int i = 1; i <= 20; i++)
    AdapterListAdd(&many, inet_addr(("10.0.0." + std::to_string(i)).c_str()));
  EXPECT_EQ(many.count, ADAPTER_MAX);
  EXPECT_EQ(addresses(many).back(), "10.0.0.14");
}

TEST(Adapters, SystemListHasOnlyIPv4NonLoopback) {
  AdapterList list{};
  // The result depends on the machine; with no other adapter the list is empty and the loop checks
  // nothing.
  AdapterListFromSystem(&list);
  for (const std::string &a : addresses(list)) {
    EXPECT_NE(a, "127.0.0.1");
    EXPECT_EQ(a.find(':'), std::string::npos);
  }
}

TEST(HostLookup, OwnNameGetsTheAdapterListOtherNamesKeepTheirAddresses) {
  HostLookup room;
  hostent *local = OSGetHostByName("localhost", &room);
  ASSERT_NE(local, nullptr);
  ASSERT_NE(local->h_addr_list[0], nullptr);
  EXPECT_STREQ(inet_ntoa(*reinterpret_cast<in_addr *>(local->h_addr_list[0])), "127.0.0.1");
  char self[256];
  OSGetHostName(self, sizeof self);
  HostLookup own_room;
  hostent *own = OSGetHostByName(self, &own_room);
  if (own == nullptr) GTEST_SKIP() << "the resolver does not know " << self;
  AdapterList list = OSAdapterList();
  int n = 0;
  while (own->h_addr_list[n] != nullptr) {
    // Keeps the comparison inside the list if the answer is longer; n still counts the extra
    // entries, and the equality after the loop then fails.
    if (n < list.count) {
      EXPECT_EQ(memcmp(own->h_addr_list[n], &list.address[n], sizeof(in_addr)), 0) << n;
    }
    n++;
  }
  EXPECT_EQ(n, list.count);
  // Each answer is the caller's own: a later lookup leaves the first one as it was.
  EXPECT_STREQ(inet_ntoa(*reinterpret_cast<in_addr *>(local->h_addr_list[0])), "127.0.0.1");
  // The .invalid domain is reserved and never resolves.
  HostLookup none;
  EXPECT_EQ(OSGetHostByName("no-such-host.invalid", &none), nullptr);
}

}  // namespace
