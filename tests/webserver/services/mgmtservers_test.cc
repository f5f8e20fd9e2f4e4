/*
 * Drives the per-adapter lists of management servers on a server with two fixed adapters, without
 * any network traffic. The first tests call the add, unregister and modify functions directly; the
 * later ones reach the same lists through registration requests and parsed form data. After each
 * step the tests read the list back, mostly through the fixture's helpers, so the order of the
 * calls within a test matters: each expects the entries left by the one before.
 */
#include "webserver/services/mgmtservers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/webserver/services/discovery_support.h"
#include "webserver/core/connection.h"
#include "webserver/services/discovery.h"
#include "webserver/services/formdata.h"
#include "webserver/services/working_set.h"

namespace {

using namespace wssvc;
using wssvctest::ip;

class ManagementServers : public ::testing::Test {
 protected:
  ManagementServers() : server_(tr_.root() + "/wbem", {"10.0.0.5", "192.168.1.9"}) {}
  wscore::WBSOServer *s() { return server_.get(); }
  // Looks only at the first entry of the adapter's list; an empty list is treated like an empty
  // registration text.
  std::string state(int adapter = 0) {
    const ManagementServer *e = management_servers(s(), adapter);
    char st[MGMT_REGISTRATION_SIZE];
    registration_state(e ? e->Registration : "", st, sizeof st);
    return st;
  }
  int count(int adapter = 0) {
    int n = 0;
    for (const ManagementServer *e = management_servers(s(), adapter); e; e = e->next) n++;
    return n;
  }
  sbxtest::TempRoot tr_;
  wssvctest::AdapterServer server_;
};

TEST_F(ManagementServers, RegistrationStates) {
  // The result is 1 when an entry was created and 0 when an existing one was updated or nothing
  // could be added, so 0 alone does not mean failure.
  EXPECT_EQ(VltWbsoAddManagementServer(s(), 0, "ms1", ip("10.0.0.20"), 280, 1), 1);
  EXPECT_EQ(state(), "pending");
  const ManagementServer *e = management_servers(s(), 0);
  EXPECT_STREQ(e->Url, "/ActiveDiscovery");
  EXPECT_NE(e->Time, 0u);
  EXPECT_TRUE(management_server_notified(*e));
  EXPECT_EQ(VltWbsoAddManagementServer(s(), 0, "ms1", ip("10.0.0.20"), 280, 1), 0) << "one entry";
  // Address and port identify an entry. The host name is not part of the identity and is
  // overwritten by the later call.
  EXPECT_EQ(VltWbsoAddManagementServer(s(), 0, "other-name", ip("10.0.0.20"), 280, 1), 0)
      << "found by address";
  EXPECT_STREQ(management_servers(s(), 0)->HostName, "other-name");
  EXPECT_EQ(count(), 1);
  // The new entry goes behind the first, which is why state() keeps showing the one with port 280
  // in the steps that follow.
  EXPECT_EQ(VltWbsoAddManagementServer(s(), 0, "ms1", ip("10.0.0.20"), 281, 1), 1)
      << "another port";
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(count(1), 0);

  EXPECT_EQ(UnregisterManagementServer(s(), 0, "other-name", ip("10.0.0.20"), 280), 1);
  EXPECT_EQ(state(), "unregistered");
  EXPECT_EQ(UnregisterManagementServer(s(), 0, "other-name", ip("10.0.0.20"), 280), 0)
      << "only a pending entry";
  // Returns 0 because the unregistered entry was kept and is used again, yet its state goes back
  // to pending.
  EXPECT_EQ(VltWbsoAddManagementServer(s(), 0, "ms1", ip("10.0.0.20"), 280, 1), 0);
  EXPECT_EQ(state(), "pending") << "registering again";

  ModifyManagementServer(s(), 0, ip("10.0.0.20"), 280, "disabled");
  EXPECT_EQ(state(), "disabled");
  EXPECT_FALSE(management_server_notified(*management_servers(s(), 0)));
  // Neither a missing host name nor a last argument of 0 stops an existing entry from being
  // revived.
  EXPECT_EQ(VltWbsoAddManagementServer(s(), 0, nullptr, ip("10.0.0.20"), 280, 0), 0);
  EXPECT_EQ(state(), "pending") << "a disabled entry heard again";
  // The text is cut when it is stored: registration_state gives an empty text for a state that
  // does not fit its buffer, so it could not return these 19 characters otherwise.
  ModifyManagementServer(s(), 0, ip("10.0.0.20"), 280, "a-state-text-far-too-long-to-keep");
  EXPECT_EQ(state(), "a-state-text-far-to") << "19 bytes";
}

TEST_F(ManagementServers, EntriesLearntFromAnnouncementsWaitForApprovalAndAreCapped) {
  // The last argument is 0 here, where a server that registers itself passes 1. Both show as
  // pending, but only the latter is notified at once, so the state text alone does not decide
  // about notification.
  EXPECT_EQ(VltWbsoAddManagementServer(s(), 0, "heard", ip("10.0.0.30"), 280, 0), 1);
  const ManagementServer *e = management_servers(s(), 0);
  EXPECT_EQ(state(), "pending");
  EXPECT_FALSE(management_server_notified(*e)) << "not notified until approved";
  ModifyManagementServer(s(), 0, ip("10.0.0.30"), 280, "approved");
  // The pointer taken before the change is still good, because the entry is modified in place.
  EXPECT_TRUE(management_server_notified(*e));
  // The ports differ, so each call asks for a new entry. The limit of 100 only keeps the loop
  // short if the cap fails; with the cap in force the calls go on to port 199 and add nothing
  // more.
  for (uint16_t port = 1; count() < 100 && port < 200; port++)
    VltWbsoAddManagementServer(s(), 0, "flood", ip("10.0.0.31"), port, 0);
  EXPECT_EQ(count(), static_cast<int>(MGMT_SERVERS_PER_ADAPTER));
  EXPECT_EQ(VltWbsoAddManagementServer(s(), 5, "x", ip("10.0.0.32"), 1, 1), 0) << "no adapter 5";
}

TEST_F(ManagementServers, TextsAndStates) {
  char text[32];
  management_time_text(0, false, text, sizeof text);
  EXPECT_STREQ(text, "--:--");
  management_time_text(0, true, text, sizeof text);
  EXPECT_STREQ(text, "--/--/---- --:--");
  // The time is printed in UTC and its seconds are dropped: 1700000000 is 22:13:20 on that day.
  management_time_text(1700000000, true, text, sizeof text);
  EXPECT_STREQ(text, "11/14/2023 22:13");
  management_time_text(1700000000, false, text, sizeof text);
  EXPECT_STREQ(text, "22:13");
  struct {
    uint32_t type;
    int state;
  } cases[] = {{0x40000002, 2}, {0x70000002, 2}, {0x30000002, 1},
               {0x10000001, 0}, {0x2, 3},        {0x20000002, 3}};
  for (const auto &c : cases) EXPECT_EQ(GetDiscoveryState(c.type), c.state) << std::hex << c.type;
  EXPECT_EQ(adapter_of_address(s(), ip("192.168.1.9")), 1);
  EXPECT_EQ(adapter_of_address(s(), ip("192.168.1.8")), -1);
  // Eight bytes hold "pending" and its NUL exactly, while "approved" would need nine. The state is
  // the value of the "server" item, wherever it stands between the semicolons.
  char st[8];
  registration_state("a=1;server=approved;b", st, sizeof st);
  EXPECT_STREQ(st, "") << "does not fit";
  registration_state("a=1;server=pending;b", st, sizeof st);
  EXPECT_STREQ(st, "pending");
}

TEST_F(ManagementServers, RegistrationFormsAddAndUnregisterTheCaller) {
  wscore::WBSORequest r{};
  r.Size = sizeof r;
  r.Server = s();
  r.ClientIp = ip("10.0.0.40");
  // The request path selects the action, and its case does not matter: this lower-case form works
  // as well as the mixed-case one below.
  char unregister[] = "/proxy/unregisterwbsa";
  r.Url = unregister;
  apply_registration(&r, 0, "ms", 280, false);
  EXPECT_EQ(count(), 0) << "nothing to unregister";
  char reg[] = "/Proxy/RegisterWBSA";
  r.Url = reg;
  apply_registration(&r, 0, "", 280, false);
  EXPECT_EQ(count(), 0) << "no host name: no entry";
  apply_registration(&r, 0, "ms", 280, false);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(state(), "pending");
  apply_registration(&r, 0, "ms", 280, false);
  EXPECT_EQ(count(), 1);
  r.Url = unregister;
  apply_registration(&r, 0, "ms", 280, false);
  EXPECT_EQ(state(), "unregistered");
}

TEST_F(ManagementServers, WorkingSetFormsRegisterTheCaller) {
  wscore::WBSORequest r{};
  r.Size = sizeof r;
  r.Server = s();
  r.ClientIp = ip("10.0.0.40");
  char reg[] = "/Proxy/RegisterWBSA", unreg[] = "/Proxy/UnRegisterWBSA";
  r.Url = reg;
  ASSERT_TRUE(wscore::ServerRecordValid(s()));
  const char *no_host = "IPAddress=10.0.0.5&Port=280";
  SetObjectWorkingSet(&r, parse_form_data(no_host, strlen(no_host)), nullptr);
  EXPECT_EQ(count(), 0) << "a form without HostName changes no entry";
  const char *other = "IPAddress=10.0.0.6&Port=280&HostName=ms";
  SetObjectWorkingSet(&r, parse_form_data(other, strlen(other)), nullptr);
  EXPECT_EQ(count(), 0) << "not an address of ours";
  // The IPAddress of the form picks the adapter, here number 1. The entry itself gets the
  // request's client address, and sending the form twice still leaves one entry.
  const char *form = "IPAddress=192.168.1.9&Port=280&HostName=ms";
  SetObjectWorkingSet(&r, parse_form_data(form, strlen(form)), nullptr);
  SetObjectWorkingSet(&r, parse_form_data(form, strlen(form)), nullptr);
  EXPECT_EQ(count(1), 1);
  EXPECT_EQ(state(1), "pending");
  EXPECT_EQ(management_servers(s(), 1)->IpAddress, ip("10.0.0.40")) << "the caller's address";
  // The key names the adapter, the address as a decimal number and the port: 10 * 16777216 + 40 =
  // 167772200 stands for 10.0.0.40. It names the existing entry, so the unchanged state is due to
  // the missing rights and not to a failed lookup.
  const char *approve = "Server:1:167772200:280=approved";
  SetObjectWorkingSet(&r, parse_form_data(approve, strlen(approve)), nullptr);
  EXPECT_EQ(state(1), "pending") << "only the administrator group sets states";
  r.Url = unreg;
  SetObjectWorkingSet(&r, parse_form_data(form, strlen(form)), nullptr);
  EXPECT_EQ(state(1), "unregistered");
}

}  // namespace
