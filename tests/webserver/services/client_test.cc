/*
 * Sends real requests over loopback to scripted servers and checks both ends of each exchange. A
 * test gives the peer a function from request text to answer, then starts a request with record as
 * the callback and a Seen as its user object. The client calls record at each state, where it may
 * alter the request and, at the end, saves the answer. Afterwards the test compares the Seen with
 * what was expected and reads the peer's list of received requests.
 */
#include "webserver/services/client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/webserver/services/client_fixture.h"
#include "tests/webserver/services/script_server.h"
#include "webserver/core/pool_string.h"
#include "webserver/services/cookie.h"
#include "webserver/services/token.h"

namespace {

using namespace wssvc;
using wssvctest::header_of;
using wssvctest::request_line;
using wssvctest::ScriptServer;

// The length is counted from the body, so ok("hello") announces 5 and the client can stop without
// waiting for a close. Lines in extra must each end in CRLF, because the empty line follows them
// directly.
std::string ok(const std::string &body, const std::string &extra = "") {
  return "HTTP/1.0 200 OK\r\nContent-length: " + std::to_string(body.size()) + "\r\n" + extra +
         "\r\n" + body;
}

// What a callback saw of one exchange.
struct Seen {
  // Grows over all exchanges that share this Seen, while status, body, cache_file and error are
  // overwritten by the latest finished one.
  std::vector<int> states;
  int status = 0;
  std::string body;
  std::string cache_file;
  int32_t error = 0;
  // Applied at the states named.
  std::string accept_value;
  // Sent as it stands among the headers, so it has to bring its own CRLF.
  std::string extra_line;
  bool no_cookie = false;
};

// Relies on the user object being a Seen; every request made with this callback must pass one.
int record(HttpClient *c) {
  auto *seen = static_cast<Seen *>(WBSOClientGetUserObject(c));
  int state = WBSOClientState(c);
  seen->states.push_back(state);
  // Done at allocation, before any header goes out, so that the request itself already leaves
  // without a cookie.
  if (state == CLIENT_ALLOCATED && seen->no_cookie) WBSOClientDisableCookie(c);
  if (state == CLIENT_SENDING_HEADER && !seen->accept_value.empty()) {
    const char *name = nullptr, *value = nullptr;
    // The call has to come first: name is null until it succeeds, and a std::string must not be
    // built from null. The comparison limits the change to Accept.
    if (WBSOClientWhichHeader(c, &name, &value) && std::string(name) == "Accept")
      WBSOClientUpdateHeader(c, seen->accept_value.c_str());
  }
  if (state == CLIENT_HEADERS_SENT && !seen->extra_line.empty())
    WBSOClientSendBytes(c, seen->extra_line.data(), seen->extra_line.size(), nullptr);
  // The body has to be read here, because the cache file is deleted once this last call has
  // returned. A missing file name becomes an empty string.
  if (state == CLIENT_RESPONSE_DONE) {
    seen->status = WBSOClientStatus(c);
    seen->cache_file = WBSOClientCacheFileName(c) ? WBSOClientCacheFileName(c) : "";
    seen->body = sbxtest::read_file(seen->cache_file);
    seen->error = WBSOClientError(c);
  }
  return 1;
}

using ClientTest = wssvctest::ClientFixture;

TEST_F(ClientTest, GetReportsEveryStateAndCachesTheBody) {
  ScriptServer peer([](const std::string &) { return ok("hello", "X-A: b\r\n"); });
  Seen seen;
  EXPECT_EQ(WBSOClientGetUrl(s(), url(peer.port(), "/a/b?q=1").c_str(), record, &seen), 0);
  // The whole sequence is compared, so an added, lost or reordered state fails. The two 5s match
  // the two header lines of the answer, Content-length and X-A.
  std::vector<int> expected = {0, 19, 1, 16, 2, 3, 4, 5, 5, 6, 8, 10, 11, 13, 14};
  EXPECT_EQ(seen.states, expected);
  EXPECT_EQ(seen.status, 200);
  EXPECT_EQ(seen.body, "hello");
  EXPECT_FALSE(sbxtest::file_exists(seen.cache_file)) << "the last call's answer deletes it";
  ASSERT_EQ(peer.requests().size(), 1u);
  std::string req = peer.requests()[0];
  EXPECT_EQ(request_line(req), "GET /a/b?q=1 HTTP/1.0");
  EXPECT_EQ(header_of(req, "Accept"), "*/*");
}

TEST_F(ClientTest, BodyWithoutLengthIsReadUntilThePeerCloses) {
  std::string big(300000, 'x');
  // The letters repeat every 26 bytes, which no power-of-two block size is a multiple of, so
  // swapped blocks show up: 4096 bytes further on, the pattern is shifted by 14 letters.
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>('a' + i % 26);
  ScriptServer peer([&](const std::string &) { return "HTTP/1.0 200 OK\r\n\r\n" + big; });
  Seen seen;
  WBSOClientGetUrl(s(), url(peer.port(), "/").c_str(), record, &seen);
  EXPECT_EQ(seen.body, big);
  // Gives the index of the first occurrence of a state, or -1. State 12 is therefore checked for
  // presence first, as -1 would pass the order test below it.
  auto at = [&](int st) {
    for (size_t i = 0; i < seen.states.size(); i++)
      if (seen.states[i] == st) return static_cast<int>(i);
    return -1;
  };
  ASSERT_NE(at(12), -1);
  EXPECT_LT(at(12), at(11));
}

TEST_F(ClientTest, OnlyHttpUrlsAreRequested) {
  ScriptServer peer([](const std::string &) { return ok(""); });
  Seen seen;
  // The ftp URL names the live peer's port, so a client that ignored the scheme would be noticed.
  // The others lack a scheme or a host. All return 0 without a single callback, not even the one
  // for allocation.
  for (std::string u : {"ftp://127.0.0.1:" + std::to_string(peer.port()) + "/x",
                        std::string("127.0.0.1/x"), std::string("http://:80/")}) {
    EXPECT_EQ(WBSOClientGetUrl(s(), u.c_str(), record, &seen), 0) << u;
  }
  EXPECT_TRUE(seen.states.empty());
  // Gives a wrongly sent request time to arrive before the list is checked.
  usleep(100000);
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(ClientTest, StatusLines) {
  // A code is taken over only from a line with an HTTP version and a number. Anything else gives
  // 500, even "FOO 200 OK" with its valid code; that 500 comes from the client, not from the peer.
  struct Case {
    const char *line;
    int status;
  } cases[] = {
      {"HTTP/1.0 404 Not Found", 404},
      {"HTTP/1.1 302 Found", 302},
      {"FOO 200 OK", 500},
      {"HTTP/1.0", 500},
      {"HTTP/1.0 abc", 500},
      {"garbage", 500},
  };
  for (const Case &c : cases) {
    ScriptServer peer([&](const std::string &) { return std::string(c.line) + "\r\n\r\n"; });
    Seen seen;
    WBSOClientGetUrl(s(), url(peer.port(), "/").c_str(), record, &seen);
    EXPECT_EQ(seen.status, c.status) << c.line;
  }
}

TEST_F(ClientTest, ASilentServerTimesOutWithinTheDeadline) {
  // Must be set before the request starts; the fixture's destructor puts the usual value back. The
  // bound of 4 seconds below is less than the fixture's own 5, so passing proves that this setting
  // was used.
  wscore::user_settings().ClientTimeoutSeconds = 1;
  ScriptServer peer([](const std::string &) { return std::string(); });
  Seen seen;
  auto start = std::chrono::steady_clock::now();
  WBSOClientGetUrl(s(), url(peer.port(), "/").c_str(), record, &seen);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(4));
  EXPECT_NE(std::find(seen.states.begin(), seen.states.end(), 12), seen.states.end());
  EXPECT_EQ(seen.status, 500) << "no status line arrived";
}

TEST_F(ClientTest, AClosedPortGivesNoExchange) {
  int port = sbxtest::free_port(false);
  Seen seen;
  // The return value is 0 here as after a successful exchange, so only the states tell the two
  // apart. Without a final state, status and body keep their initial values.
  EXPECT_EQ(WBSOClientGetUrl(s(), url(static_cast<uint16_t>(port), "/").c_str(), record, &seen), 0);
  EXPECT_EQ(seen.states, std::vector<int>{0});
}

TEST_F(ClientTest, CallbacksChangeHeadersAndAddLines) {
  ScriptServer peer([](const std::string &) { return ok("x"); });
  Seen seen;
  seen.accept_value = "text/html";
  seen.extra_line = "X-Extra: 1\r\n";
  WBSOClientGetUrl(s(), url(peer.port(), "/").c_str(), record, &seen);
  ASSERT_EQ(peer.requests().size(), 1u);
  std::string req = peer.requests()[0];
  EXPECT_EQ(header_of(req, "Accept"), "text/html");
  EXPECT_EQ(header_of(req, "X-Extra"), "1");
  EXPECT_NE(req.find("X-Extra: 1\r\n\r\n"), std::string::npos) << "before the empty line";
}

TEST_F(ClientTest, PostsABufferOrAFile) {
  ScriptServer peer([](const std::string &) { return ok("done"); });
  Seen seen;
  EXPECT_EQ(WBSOClientPostUrlEx(s(), url(peer.port(), "/p").c_str(), "text/plain", nullptr,
                                "a=1&b=2", 7, record, &seen),
            0);
  std::string file = base() + "/body.txt";
  std::string content(10000, 'z');
  FILE *f = fopen(file.c_str(), "wb");
  fwrite(content.data(), 1, content.size(), f);
  // Closing flushes the buffered bytes, so that the client finds all 10000 of them in the file.
  fclose(f);
  EXPECT_EQ(WBSOClientPostUrl(s(), url(peer.port(), "/f").c_str(), "application/x-data",
                              file.c_str(), record, &seen),
            0);
  auto reqs = peer.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(request_line(reqs[0]), "POST /p HTTP/1.0");
  EXPECT_EQ(header_of(reqs[0], "Content-Type"), "text/plain");
  EXPECT_EQ(header_of(reqs[0], "Content-Length"), "7");
  // The 4 skips the CRLF CRLF that ends the headers, leaving just the body.
  EXPECT_EQ(reqs[0].substr(reqs[0].find("\r\n\r\n") + 4), "a=1&b=2");
  EXPECT_EQ(header_of(reqs[1], "Content-Length"), "10000");
  EXPECT_EQ(reqs[1].substr(reqs[1].find("\r\n\r\n") + 4), content);
}

TEST_F(ClientTest, TheExportedRequestsMayReachThisServerButForwardingMayNot) {
  ScriptServer peer([](const std::string &) { return ok("me"); });
  s()->Port = peer.port();  // the scripted server stands for this server's own port
  int32_t error = 0;
  // The fixture made loopback this host's address, so address and port together mean this server
  // and the connection is refused. Zero for both is refused too. WBSOClientGetUrl below reaches
  // the same port without trouble.
  EXPECT_EQ(VltWbsoClientConnect(s(), nullptr, wssvctest::LOOPBACK_IP, peer.port(), false, &error),
            nullptr);
  EXPECT_EQ(VltWbsoClientConnect(s(), nullptr, 0, 0, false, &error), nullptr);
  usleep(50000);
  EXPECT_TRUE(peer.requests().empty());
  Seen seen;
  WBSOClientGetUrl(s(), url(peer.port(), "/self").c_str(), record, &seen);
  EXPECT_EQ(seen.body, "me");
}

// A peer session cookie as a server process of this host sets it.
std::string peer_cookie() { return FormatSessionCookie(0x11223344, 7, 3, 1, std::string(32, 'A')); }

TEST_F(ClientTest, ALocalLoginRedirectGivesOneLoginAndOneRetry) {
  int page_calls = 0;
  // Plays both the page and the login: the first request for /page is redirected, the login page
  // hands out a session cookie, any other path is accepted, and the second request for /page gets
  // the content. The count in page_calls is what lets the retry succeed.
  ScriptServer peer([&](const std::string &req) {
    std::string line = request_line(req);
    if (line.rfind("GET /page ", 0) == 0)
      return ++page_calls == 1 ? std::string(
                                     "HTTP/1.0 302 Found\r\nLocation: "
                                     "/vltlogin.htm?RedirectUrl=/a\r\n\r\n")
                               : ok("page");
    if (line.rfind("GET /vltlogin.htm", 0) == 0)
      return ok("login", "Set-Cookie: " + peer_cookie() + "; path=/\r\n");
    return ok("accepted");
  });
  Seen seen;
  EXPECT_EQ(WBSOClientGetUrl(s(), url(peer.port(), "/page").c_str(), record, &seen), 0);
  auto reqs = peer.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(request_line(reqs[0]), "GET /page HTTP/1.0");
  EXPECT_EQ(request_line(reqs[1]), "GET /vltlogin.htm?RedirectUrl=/a HTTP/1.0");
  EXPECT_EQ(request_line(reqs[2]), "GET /Proxy/LoginResponse HTTP/1.0");
  EXPECT_EQ(request_line(reqs[3]), "GET /page HTTP/1.0");
  EXPECT_EQ(header_of(reqs[2], "Veltra-WBEM-UserName"), "administrator");
  std::string cookie = header_of(reqs[2], "Cookie");
  // Stops the test on a short cookie, since substr throws when its start lies past the end.
  ASSERT_GE(cookie.size(), COOKIE_PROVEN_LENGTH);
  EXPECT_EQ(cookie.substr(0, COOKIE_NAME_LENGTH), SESSION_COOKIE_NAME);
  EXPECT_EQ(cookie.substr(COOKIE_TYPE_AT, 4), "0002") << "the service login cookie";
  EXPECT_EQ(seen.body, "page");
}

TEST_F(ClientTest, ALoginRedirectThatStaysEndsWith450) {
  // Every path gets the redirect, the login page included, so no session cookie is ever handed out
  // and no login response is sent. Two rounds of page and login page make the 4 requests.
  ScriptServer peer([](const std::string &) {
    return std::string("HTTP/1.0 302 Found\r\nLocation: /vltlogin.htm\r\n\r\n");
  });
  Seen seen;
  EXPECT_EQ(WBSOClientGetUrl(s(), url(peer.port(), "/page").c_str(), record, &seen),
            CLIENT_LOGIN_REDIRECT);
  EXPECT_EQ(peer.requests().size(), 4u) << "the page, its login page, the retry, its login page";
}

TEST_F(ClientTest, ARemoteLoginRedirectNeverLogsIn) {
  ScriptServer proxy([](const std::string &) {
    return std::string("HTTP/1.0 302 Found\r\nLocation: /vltlogin.htm\r\n\r\n");
  });
  std::string proxy_url = url(proxy.port(), "");
  // The connection goes to a loopback peer while the URL names another host. The single request
  // shows that the URL's host decides whether to log in, not the address connected to.
  s()->ClientProxy = wscore::DuplicatePoolString(&s()->PoolRoot, &s()->PoolGroup, proxy_url.c_str(),
                                                 "test", __LINE__);
  Seen seen;
  EXPECT_EQ(WBSOClientGetUrl(s(), "http://192.0.2.7:2301/page", record, &seen), 0);
  auto reqs = proxy.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(request_line(reqs[0]), "GET http://192.0.2.7:2301/page HTTP/1.0");
  EXPECT_EQ(seen.status, 302);
}

TEST_F(ClientTest, CookiesGoBackToTheirHostPortAndPath) {
  // Only /p sets the cookie, and for path /x, so even the page that set it lies outside its path.
  ScriptServer a([](const std::string &req) {
    return request_line(req).rfind("GET /p ", 0) == 0 ? ok("", "Set-Cookie: a=1; path=/x\r\n")
                                                      : ok("");
  });
  ScriptServer b([](const std::string &) { return ok(""); });
  Seen seen;
  WBSOClientGetUrl(s(), url(a.port(), "/p").c_str(), record, &seen);
  WBSOClientGetUrl(s(), url(a.port(), "/x/z").c_str(), record, &seen);
  WBSOClientGetUrl(s(), url(a.port(), "/y").c_str(), record, &seen);
  WBSOClientGetUrl(s(), url(b.port(), "/x/z").c_str(), record, &seen);
  // Applies to the last request alone, which repeats a path that got the cookie before; its
  // absence is then due to this flag.
  seen.no_cookie = true;
  WBSOClientGetUrl(s(), url(a.port(), "/x/z").c_str(), record, &seen);
  auto ra = a.requests();
  // Four of the five requests went to this server, the other one to b.
  ASSERT_EQ(ra.size(), 4u);
  EXPECT_EQ(header_of(ra[0], "Cookie"), "");
  EXPECT_EQ(header_of(ra[1], "Cookie"), "a=1");
  EXPECT_EQ(header_of(ra[2], "Cookie"), "") << "/x is no prefix of /y";
  EXPECT_EQ(header_of(ra[3], "Cookie"), "");
  EXPECT_EQ(header_of(ra[3], "Veltra-WBEM-Flags"), "NoCookie");
  ASSERT_EQ(b.requests().size(), 1u);
  EXPECT_EQ(header_of(b.requests()[0], "Cookie"), "") << "another port of the host";
  struct stat st {};
  ASSERT_EQ(stat((base() + "/COOKIE.DAT").c_str(), &st), 0);
  // The cookie file must be readable and writable by its owner only; the mask drops the file type
  // bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
