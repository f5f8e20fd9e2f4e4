// The built-in extension in a running server: its control URLs over HTTP from this host and
// from 127.0.0.2 (which is none of the host's own addresses), and its pages.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "tests/webserver/core/testhost.h"
#include "webserver/core/http_status.h"

namespace {

// One request sent from source; the whole response ("" when it failed).
std::string request_from(int port, const char *source, const std::string &head) {
  // SOCK_CLOEXEC keeps the descriptor out of programs started by the test process.
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return "";
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  // The steps run in this order and stop at the first failure, leaving got empty. A partly sent
  // request counts as a failure too, and MSG_NOSIGNAL turns a connection closed by the server into
  // an error instead of a SIGPIPE that would end the test program.
  if (bind(s, reinterpret_cast<sockaddr *>(&from), sizeof from) == 0 &&
      connect(s, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0 &&
      send(s, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size()))
    got = wbsotest::read_all(s);
  close(s);
  return got;
}

// HTTP/1.0 without a keep-alive header lets the end of the connection mark the end of the
// response.
std::string get_from(int port, const char *source, const std::string &url) {
  return request_from(port, source, "GET " + url + " HTTP/1.0\r\n\r\n");
}

// Without a line end, find gives npos and the whole text is returned, so a failed request yields
// "" and the comparison fails with a readable value.
std::string status_line(const std::string &response) {
  return response.substr(0, response.find("\r\n"));
}
std::string body_of(const std::string &response) {
  size_t at = response.find("\r\n\r\n");
  return at == std::string::npos ? "" : response.substr(at + 4);
}

// A host whose ExtensionBase holds the server's pages as the build installs them.
wbsotest::Host start_with_pages() {
  // The pages are installed before the host starts, because their directory is one of its
  // arguments. The root is then moved into the host, which keeps the directory for as long as the
  // host exists.
  auto root = std::make_unique<sbxtest::TempRoot>(false);
  std::string ext = wbsotest::install_pages(*root);
  return wbsotest::start_host(
      {"-f", "0", "-p", std::to_string(sbxtest::free_port(false)), "-x", ext}, std::move(root));
}

TEST(ProxyHost, ControlUrlsFromThisHostAndFromAnother) {
  wbsotest::Host h = start_with_pages();
  ASSERT_NE(h.port, 0);
  struct Case {
    const char *url, *source, *status, *body;  // body: a text the body holds ("" = any)
  } cases[] = {
      {"/Proxy/Verify?Name=wbso_testhost", "127.0.0.1", "HTTP/1.0 200 Ok", ""},
      {"/Proxy/Verify?Name=wbso_testhost", "127.0.0.2", "HTTP/1.0 200 Ok", ""},
      {"/Proxy/Verify?Name=WBSO_testhost", "127.0.0.1", "HTTP/1.0 404 Not Found", ""},
      {"/Proxy/Verify?Name=wbso_testhost2", "127.0.0.1", "HTTP/1.0 404 Not Found", ""},
      {"/Proxy/Reconnect?Version=3.7.0.1", "127.0.0.1", "HTTP/1.0 400 Bad Request", ""},
      {"/Proxy/Reconnect?Version=3.8.0.0", "127.0.0.2", "HTTP/1.0 200 Ok", ""},
      {"/Proxy/Reconnect?Flag=Reselect", "127.0.0.2", "HTTP/1.0 200 Ok", ""},
      {"/Proxy/Registration", "127.0.0.2", "HTTP/1.0 200 Ok", ""},
      {"/Proxy/LookupTag/echo?Tag", "127.0.0.2", "HTTP/1.0 200 Ok", ""},
      {"/Proxy/LoginResponse", "127.0.0.1", "HTTP/1.0 400 Bad Request", "Login to HTTP Server"},
      {"/Proxy/Purge?Bad=%3C!.StringSystemName%3E", "127.0.0.1", "HTTP/1.0 200 Ok",
       "'Bad=&lt;!.StringSystemName&gt;'"},
      {"/vltlogin.htm", "127.0.0.2", "HTTP/1.0 200 Ok", "<form id=\"login\""},
      {"/vltopts.htm", "127.0.0.1", "HTTP/1.0 200 Ok", "Change a password"},
      {"/vltdev.htm", "127.0.0.1", "HTTP/1.0 200 Ok", "WorkingSet = new ObjectWorkingSet();"},
      {"/default.htm", "127.0.0.1", "HTTP/1.0 200 Ok",
       "IsapiExtension[0] = new ObjectIsapiExtension("},
  };
  for (const Case &c : cases) {
    std::string got = get_from(h.port, c.source, c.url);
    SCOPED_TRACE(std::string(c.url) + " from " + c.source);
    EXPECT_EQ(status_line(got), c.status) << got.substr(0, 400);
    // An empty body text skips the search, so those cases check the status line alone.
    if (*c.body) {
      EXPECT_NE(got.find(c.body), std::string::npos) << got.substr(0, 2000);
    }
  }
  // The server kept its port through every reconnect request.
  EXPECT_EQ(status_line(get_from(h.port, "127.0.0.1", "/Proxy/Version")), "HTTP/1.0 200 Ok");
}

TEST(ProxyHost, ShutdownNeedsItsRightsAndSummaryIsExact) {
  wbsotest::Host h = start_with_pages();
  ASSERT_NE(h.port, 0);
  // Without a login these URLs lead to the login page, which is told where to return to. That the
  // child still runs afterwards shows that neither shutdown took effect.
  for (const char *url : {"/Proxy/ShutdownHttp", "/Proxy/ShutdownProxy", "/Proxy/Upload"}) {
    std::string got = get_from(h.port, "127.0.0.2", url);
    EXPECT_EQ(status_line(got), "HTTP/1.0 302 Moved Temporarily") << url << "\n"
                                                                  << got.substr(0, 300);
    EXPECT_NE(got.find("Location: /vltlogin.htm?RedirectUrl="), std::string::npos)
        << got.substr(0, 300);
  }
  EXPECT_TRUE(h.child.running());
  std::string got = get_from(h.port, "127.0.0.2", "/Proxy/StatusReport?Type=summary");
  // The count is 2 although one extension is listed, because "/" is counted but gets no line of
  // its own. The two lines have 22 and 18 bytes, so the length in the header must be 40.
  std::string body = "ISAPIExtension=/echo\r\nExtensionCount=2\r\n";
  EXPECT_EQ(body_of(got), body);
  EXPECT_NE(got.find("Content-length: " + std::to_string(body.size()) + "\r\n"), std::string::npos)
      << got;
}

// A page rendered at each request is sent without a date (it changes within the second it
// bears), so however a browser asks it gets the page whole (after a login it differs from the
// one held), while a file kept as it is may be answered "not modified".
TEST(ProxyHost, ARenderedPageIsNeverNotModified) {
  wbsotest::Host h = start_with_pages();
  ASSERT_NE(h.port, 0);
  // Returns the date text, or "" when the header is absent. The 17 skipped characters are the line
  // end before the header, its name, the colon and the space.
  auto last_modified = [](const std::string &response) {
    size_t at = response.find("\r\nLast-modified: ");
    if (at == std::string::npos) return std::string();
    at += 17;
    return response.substr(at, response.find("\r\n", at) - at);
  };
  auto again = [&](const std::string &url, const std::string &date) {
    return request_from(h.port, "127.0.0.1",
                        "GET " + url + " HTTP/1.0\r\nIf-Modified-Since: " + date + "\r\n\r\n");
  };
  // The current time is the strictest date a browser could send, as no page already made is newer.
  // Even so the answer must be 200 with the page's text, in three rounds in a row.
  for (int round = 0; round < 3; ++round) {
    std::string first = get_from(h.port, "127.0.0.1", "/default.htm");
    EXPECT_EQ(last_modified(first), "") << first.substr(0, 400);
    time_t now = time(nullptr);
    struct tm t {};
    gmtime_r(&now, &t);
    char date[wscore::HTTP_DATE_MAX];
    std::string second = again("/default.htm", wscore::FormatHttpDate(&t, date, sizeof date));
    EXPECT_EQ(status_line(second), "HTTP/1.0 200 Ok") << second.substr(0, 400);
    EXPECT_NE(body_of(second).find("You are not logged in."), std::string::npos);
  }
  // The image was installed a moment ago, so it is given an older time before the first request.
  // Its own date is then sent back unchanged, which must yield 304.
  sbxtest::make_old(h.root->root() + "/ext/webhead.gif");
  std::string image = get_from(h.port, "127.0.0.1", "/webhead.gif");
  std::string date = last_modified(image);
  ASSERT_FALSE(date.empty()) << image.substr(0, 400);
  EXPECT_EQ(status_line(again("/webhead.gif", date)), "HTTP/1.0 304 Not Modified");
}

}  // namespace

namespace {

// A real browser logs in through the login page (its script proves the password), changes the
// administrator's password on the options page, logs out and logs in again. Skipped where
// Chromium or node cannot run.
TEST(ProxyHost, BrowserLogsInChangesThePasswordAndLogsOut) {
  const char *chromium = "/usr/bin/chromium";
  if (access(chromium, X_OK) != 0) GTEST_SKIP() << chromium << " is not installed";
  // The command also fails when node itself is missing, so one test covers both reasons to skip.
  if (system("node --experimental-websocket -e 'process.exit(typeof WebSocket == \"function\" ? 0 "
             ": 1)' "
             ">/dev/null 2>&1") != 0)
    GTEST_SKIP() << "node with WebSocket is not installed";
  wbsotest::Host h = start_with_pages();
  ASSERT_NE(h.port, 0);
  std::string out = h.root->root() + "/browser.out";
  // SBX_SOURCE_DIR has to be a string literal, since it is joined with its neighbours by the
  // compiler. The limit of 120 seconds ends a browser that hangs, and timeout then returns a
  // nonzero status. Both output streams go to the file, so errors of the script appear in the log
  // as well.
  std::string cmd = "timeout 120 node --experimental-websocket " SBX_SOURCE_DIR
                    "/tests/webserver/services/browser_login.js /usr/bin/chromium " +
                    h.root->root() + "/profile http://127.0.0.1:" + std::to_string(h.port) +
                    " brumfelkatsow > " + out + " 2>&1";
  int rc = system(cmd.c_str());
  std::string log = sbxtest::read_file(out);
  // A failure counts as a skip just when the script reports that the browser never opened its
  // port; another failure goes on to the checks below.
  if (rc != 0 && log.find("no DevTools port") != std::string::npos)
    GTEST_SKIP() << "Chromium did not start";
  EXPECT_EQ(rc, 0) << log;
  // Takes the first line of the log holding the step's name and a colon. A step that was never
  // reached gives "(missing)", so the comparison shows which one it was.
  auto line = [&](const std::string &step) {
    size_t at = log.find(step + ": ");
    return at == std::string::npos ? std::string("(missing)")
                                   : log.substr(at, log.find('\n', at) - at);
  };
  EXPECT_EQ(line("home"), "home: You are not logged in.") << log;
  EXPECT_EQ(line("agents"), "agents: echo") << log;
  EXPECT_EQ(line("after login"), "after login: / Logged in as administrator (administrator).")
      << log;
  EXPECT_EQ(line("options"), "options: Logged in as administrator (administrator).") << log;
  // The steps depend on each other: once the change was sent and the browser logged out, the old
  // password must fail and leave it logged out, and then the new one must succeed.
  EXPECT_NE(line("change").find("was sent"), std::string::npos) << log;
  EXPECT_EQ(line("logout"), "logout: You are not logged in.") << log;
  EXPECT_NE(line("old password").find("Login failed"), std::string::npos) << log;
  EXPECT_EQ(line("still"), "still: You are not logged in.") << log;
  EXPECT_EQ(line("new password"), "new password: / Logged in as administrator (administrator).")
      << log;
}

}  // namespace
