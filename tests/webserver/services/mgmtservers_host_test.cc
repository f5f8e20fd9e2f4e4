// Management servers registering with a running server by curl, and the lists its pages show:
// a page of the test's own renders the management-server and connection tags.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/webserver/core/http_fixture.h"
#include "tests/webserver/core/testhost.h"
#include "tests/webserver/services/page_lists.h"

namespace {

// The single quotes keep the shell from treating the "&" of a query as its own operator. Error
// messages are merged into the returned text, so a failed request shows up in the assertion
// output.
std::string curl(int port, const std::string &path) {
  return httptest::command_output(
      "curl -sS --max-time 5 'http://127.0.0.1:" + std::to_string(port) + path + "' 2>&1");
}

using wssvctest::list_items;

// Keeps the surrounding quotes, since list_items returns each field just as the page prints it.
std::string utc_minute(time_t t) {
  tm parts{};
  gmtime_r(&t, &parts);
  char text[32];
  strftime(text, sizeof text, "\"%m/%d/%Y %H:%M\"", &parts);
  return text;
}

// The time field of a list item, checked to be the minute of some moment between before and now.
void expect_time_between(const std::string &field, time_t before) {
  // The field holds no seconds, so a run that starts at 22:13:59 and is checked at 22:14:01 may
  // show either minute. Accepting both ends works as long as no whole minute lies between them.
  time_t now = time(nullptr);
  EXPECT_TRUE(field == utc_minute(before) || field == utc_minute(now)) << field;
}

TEST(ManagementServersHost, RegistrationByCurlIsListedWithItsDates) {
  auto root = std::make_unique<sbxtest::TempRoot>(false);
  std::string ext = wbsotest::install_pages(*root);
  // The form is stored as lists.frm and requested as /lists.htm.
  root->write("ext/lists.frm",
              "<html>\n<!.ObjectIpAddresses>\n<!.ObjectManagementServers>\n"
              "<!.ObjectConnectionData>\n</html>\n");
  wbsotest::Host h = wbsotest::start_host(
      {"-f", "0", "-p", std::to_string(sbxtest::free_port(false)), "-x", ext}, std::move(root));
  ASSERT_NE(h.port, 0);

  // Before any registration the adapter shows one empty item.
  std::string page = curl(h.port, "/lists.htm");
  auto addresses = list_items(page, "NetworkIpAddress");
  ASSERT_EQ(addresses.size(), 1u) << page;
  // Strips the quotes from the adapter's address, which is then sent as IPAddress to say which
  // adapter the registration is for.
  std::string adapter = addresses[0][0].substr(1, addresses[0][0].size() - 2);
  auto servers = list_items(page, "ManagementServers");
  ASSERT_EQ(servers.size(), 1u) << page;
  // In an item, field 3 is the host name, 4 the address, 5 the port, 7 the time and 9 the state.
  // The count is asserted first because the checks index these fields directly.
  ASSERT_EQ(servers[0].size(), 11u);
  EXPECT_EQ(servers[0][3], "\"\"");
  EXPECT_EQ(servers[0][7], "\"--/--/---- --:--\"");
  EXPECT_EQ(servers[0][9], "\"\"");

  const std::string form = "?IPAddress=" + adapter + "&Port=2381&HostName=ms.example";
  time_t before = time(nullptr);
  // The second round sends the same form again and must find the one entry updated, not doubled.
  // The listed address is the sender's, 127 * 16777216 + 1 = 2130706433, and not the IPAddress of
  // the form.
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round == 0 ? "first registration" : "repeated registration");
    std::string reply = curl(h.port, "/Proxy/RegisterWBSA" + form);
    page = curl(h.port, "/lists.htm");
    servers = list_items(page, "ManagementServers");
    ASSERT_EQ(servers.size(), 1u) << page;
    ASSERT_EQ(servers[0].size(), 11u);
    EXPECT_EQ(servers[0][3], "\"ms.example\"");
    EXPECT_EQ(servers[0][4], "2130706433") << "the caller's address, 127.0.0.1";
    EXPECT_EQ(servers[0][5], "2381");
    EXPECT_EQ(servers[0][9], "\"pending\"");
    expect_time_between(servers[0][7], before);
    EXPECT_NE(page.find("ManagementServersCount = 1;"), std::string::npos);
  }

  // Taken anew so that the time check covers the unregistration. The entry stays in the list with
  // a changed state.
  before = time(nullptr);
  curl(h.port, "/Proxy/UnRegisterWBSA" + form);
  page = curl(h.port, "/lists.htm");
  servers = list_items(page, "ManagementServers");
  ASSERT_EQ(servers.size(), 1u) << page;
  ASSERT_EQ(servers[0].size(), 11u);
  EXPECT_EQ(servers[0][9], "\"unregistered\"");
  EXPECT_EQ(servers[0][8], "0");
  expect_time_between(servers[0][7], before);

  // The connection list shows this request with its dates as local-time texts.
  auto connections = list_items(page, "ConnectionData");
  ASSERT_FALSE(connections.empty()) << page;
  const std::regex date("\"[A-Z][a-z]+ [0-9]{2}, [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} [AP]M\"");
  bool seen = false;
  // Other connections may be listed too, so the formats are checked on each item, while a single
  // item for /lists.htm is enough for the request itself.
  for (const auto &c : connections) {
    ASSERT_EQ(c.size(), 7u);
    EXPECT_EQ(c[0], "2130706433");
    EXPECT_TRUE(std::regex_match(c[2], date)) << c[2];
    EXPECT_TRUE(std::regex_match(c[3], date)) << c[3];
    seen = seen || c[6] == "\"/lists.htm\"";
  }
  EXPECT_TRUE(seen) << page;
}

}  // namespace
