// Request processing against the running test host: what the echo extension sees of a request,
// the dispatch answers, the login redirect, logins and forgeries, and what many requests leave.
#include "webserver/core/dispatch.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/webserver/core/isapi_fixture.h"
#include "tests/webserver/core/testhost.h"
#include "tests/webserver/services/token_support.h"

namespace {

using wbsotest::Host;

// Sends request and returns the whole response.
std::string roundtrip(int port, const std::string &request) {
  // A failed connection or an incomplete send gives an empty string, which status_of turns into 0.
  // MSG_NOSIGNAL keeps a connection closed by the server from ending the test process with
  // SIGPIPE.
  int s = wbsotest::connect_to(port);
  if (s < 0) return "";
  std::string got;
  if (send(s, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()))
    got = wbsotest::read_all(s);
  close(s);
  return got;
}

int status_of(const std::string &response) {
  // The status digits follow the nine characters of "HTTP/1.x ", and atoi stops at the blank
  // behind them. Anything too short to hold them counts as 0.
  return response.size() > 12 ? atoi(response.c_str() + 9) : 0;
}

// The echo report as name -> value.
std::map<std::string, std::string> report(const std::string &response) {
  std::map<std::string, std::string> out;
  size_t at = response.find("\r\n\r\n");
  if (at == std::string::npos) return out;
  std::string body = response.substr(at + 4);
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    std::string line = body.substr(start, end - start);
    // The first blank splits the line, so a value may hold blanks itself. A line without one is
    // skipped, and a repeated name keeps its last value.
    size_t blank = line.find(' ');
    if (blank != std::string::npos) out[line.substr(0, blank)] = line.substr(blank + 1);
    start = end + 1;
  }
  return out;
}

std::string header_value(const std::string &response, const std::string &name) {
  // The leading line break ties the match to the start of a header line. The name's case has to
  // match, and the 4 added below covers that line break plus the colon and blank.
  size_t at = response.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  at += name.size() + 4;
  return response.substr(at, response.find("\r\n", at) - at);
}

// The cookie text ("Veltra-WBSD=...") of a response's Set-Cookie.
std::string cookie_of(const std::string &response) {
  std::string v = header_value(response, "Set-Cookie");
  // Without a semicolon find gives npos and substr returns the whole value; without the header the
  // result is empty.
  return v.substr(0, v.find(';'));
}

Host start(const std::string &ini = "") {
  // The ini file has to be written before the host starts. The root is then moved into the host,
  // so the files stay as long as the host needs them.
  auto root = std::make_unique<sbxtest::TempRoot>(false);
  std::vector<std::string> args = {"-f", "0", "-p", std::to_string(sbxtest::free_port(false))};
  if (!ini.empty()) {
    root->write("ext/vltwbsd.ini", ini);
    args.push_back("-x");
    args.push_back(root->root() + "/ext");
  }
  return wbsotest::start_host(args, std::move(root));
}

TEST(Dispatch, TheEchoExtensionSeesTheControlBlockOfEachRequest) {
  Host h = start();
  ASSERT_NE(h.port, 0);
  std::string big(70000, 'b');
  struct Case {
    std::string request;
    const char *method, *query, *total, *available, *body_length, *content_type;
  } cases[] = {
      {"GET /echo/ecb?a=1&b=2 HTTP/1.0\r\n\r\n", "GET", "a=1&b=2", "0", "7", "7", ""},
      {"GET /echo/ecb HTTP/1.1\r\nHost: x\r\n\r\n", "GET", "", "0", "0", "0", ""},
      {"POST /echo/ecb?q=1 HTTP/1.0\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello",
       "POST", "q=1", "5", "5", "5", "text/plain"},
      // A body larger than the memory part: the rest comes from the body file through ReadClient.
      {"POST /echo/ecb HTTP/1.0\r\nContent-Type: text/plain\r\nContent-Length: 70000\r\n\r\n" + big,
       "POST", "", "70000", nullptr, "70000", "text/plain"},
  };
  for (const Case &c : cases) {
    std::string got = roundtrip(h.port, c.request);
    ASSERT_EQ(status_of(got), 200) << c.request.substr(0, 40) << got;
    // Reading a missing name from the map gives an empty string, so an expected empty value also
    // accepts a report without that name.
    auto r = report(got);
    EXPECT_EQ(r["valid"], "1");
    EXPECT_EQ(r["version"], "65536");
    EXPECT_EQ(r["method"], c.method);
    EXPECT_EQ(r["query"], c.query);
    EXPECT_EQ(r["pathinfo"], "/echo/ecb");
    EXPECT_EQ(r["total"], c.total);
    if (c.available) {
      EXPECT_EQ(r["available"], c.available);
    } else {
      // How much of the large body is held in memory is left open; it just has to be less than the
      // whole, while bodylength still reaches 70000.
      EXPECT_LT(std::stoul(r["available"]), 70000u);
    }
    EXPECT_EQ(r["bodylength"], c.body_length);
    EXPECT_EQ(r["contenttype"], c.content_type);
    EXPECT_EQ(r["var.REQUEST_METHOD"], c.method);
    EXPECT_EQ(r["var.PATH_INFO"], "/echo/ecb");
    EXPECT_EQ(r["var.PATH_TRANSLATED"], r["translated"]);
    EXPECT_NE(r["var.HTTP_COOKIE"].find("Veltra-WBSD="), std::string::npos);  // its new session
  }
  auto r = report(roundtrip(h.port, cases[2].request));
  EXPECT_EQ(r["body"], "hello");
  EXPECT_EQ(r["var.QUERY_STRING"], "q=1");
}

TEST(Dispatch, AnswersOfTheDispatchRules) {
  Host h = start();
  ASSERT_NE(h.port, 0);
  // The path has 306 characters, which is over the limit and gives 413.
  std::string long_path = "/echo/" + std::string(300, 'x');
  struct Case {
    std::string request;
    int status;
    const char *reason;
  } cases[] = {
      {"GET /echo/ecb HTTP/1.0\r\n\r\n", 200, "OK"},
      {"GET /echo/a/../b HTTP/1.0\r\n\r\n", 403, "Forbidden"},
      {"GET " + long_path + " HTTP/1.0\r\n\r\n", 413, ""},
      {"HEAD /echo/ecb HTTP/1.0\r\n\r\n", 405, "Method Not Allowed"},
      {"PUT /echo/ecb HTTP/1.0\r\nContent-Length: 0\r\n\r\n", 405, "Method Not Allowed"},
      {"FROB /echo/ecb HTTP/1.1\r\n\r\n", 405, "Method Not Allowed"},
      {"OPTIONS /echo/ecb HTTP/1.1\r\n\r\n", 510, "Not Extended"},
      {"OPTIONS * HTTP/1.1\r\n\r\n", 510, "Not Extended"},
      {"M-GET /echo/ecb HTTP/1.1\r\n\r\n", 510, "Not Extended"},
      {"M-POST /echo/ecb HTTP/1.1\r\nContent-Length: 1\r\n\r\nx", 510, "Not Extended"},
      {"GET /elsewhere.htm HTTP/1.0\r\n\r\n", 404, "Not Found"},
  };
  for (const Case &c : cases) {
    std::string got = roundtrip(h.port, c.request);
    EXPECT_EQ(status_of(got), c.status) << c.request.substr(0, 30) << got.substr(0, 200);
    // The empty reason of the 413 case is found in any text, so for that case the status alone is
    // checked.
    EXPECT_NE(got.find(c.reason), std::string::npos) << c.request.substr(0, 30);
    if (c.status != 200) {
      // The echo report holds the text "valid 1", so its absence shows that the extension was not
      // run.
      EXPECT_EQ(got.find("valid 1"), std::string::npos);  // not called
    }
  }
}

TEST(Dispatch, AnonymousAccessOffRedirectsToTheLoginPageWithEscapedTargets) {
  Host h = start("[WBSDConfiguration]\r\nAnonymousAccess=off\r\n");
  ASSERT_NE(h.port, 0);
  std::string got = roundtrip(h.port, "GET /echo/data.htm?x=1&y=%41+b;c HTTP/1.0\r\n\r\n");
  EXPECT_EQ(status_of(got), 302) << got;
  // The query is escaped as it came, without decoding it first: %41 turns into %2541, + into %2B
  // and ; into %3B. One decoding on the login page therefore gives back the original query.
  EXPECT_EQ(header_value(got, "Location"),
            "/vltlogin.htm?RedirectUrl=/echo/data.htm"
            "&RedirectQueryString=x%3D1%26y%3D%2541%2Bb%3Bc");
  EXPECT_EQ(got.find("valid 1"), std::string::npos);
  // A posted request is sent to the login page without its body's fields.
  got = roundtrip(h.port, "POST /echo/ecb HTTP/1.0\r\nContent-Length: 3\r\n\r\na=1");
  EXPECT_EQ(header_value(got, "Location"), "/vltlogin.htm?RedirectUrl=/echo/ecb");
  // Login options: the Login= item leaves the query.
  got = roundtrip(h.port, "GET /echo/vltopts.htm?a=1;Login=xyz;b=2 HTTP/1.0\r\n\r\n");
  EXPECT_EQ(header_value(got, "Location"),
            "/vltlogin.htm?RedirectUrl=/echo/vltopts.htm&RedirectQueryString=a%3D1%3Bb%3D2");
  // No CR or LF of a URL reaches the header block.
  got = roundtrip(h.port, "GET /echo/%0D%0ASet-Cookie:x HTTP/1.0\r\n\r\n");
  EXPECT_EQ(got.find("\r\nSet-Cookie:x"), std::string::npos);
}

// The browser side of a login: the fields of the cookie it got, as a 0002 proof of the user.
std::string login_cookie(const std::string &cookie, const std::string &user,
                         const std::string &password) {
  // The first 32 characters are the cookie name with its equals sign and 20 characters of the
  // value. The four behind them are replaced by 0002, and the next 32 are kept.
  std::string head = cookie.substr(0, 32) + "0002" + cookie.substr(36, 32);
  // The digest covers the head, the user and the hash of user and password. A proof therefore fits
  // one cookie and one user, and the password itself is not sent.
  return head + wssvctest::md5(head + user + wssvctest::md5(user + ":" + password));
}

// A GET of the echo report with curl, as a browser's page script would send it. The cookie and
// user texts are the test's own (hex digits and names), so they need no shell quoting.
std::string get_with(int port, const std::string &cookie, const std::string &claimed = "") {
  // The option -i keeps the response headers in the output, where cookie_of looks for the new
  // cookie, and -m 5 ends a hanging request after five seconds.
  std::string command = "curl -s -i -m 5";
  if (!cookie.empty()) command += " -H 'Cookie: " + cookie + "'";
  if (!claimed.empty()) command += " -H 'Veltra-WBEM-UserName: " + claimed + "'";
  return httptest::command_output(command + " http://127.0.0.1:" + std::to_string(port) +
                                  "/echo/ecb");
}

TEST(Dispatch, ALoggedInGroupReachesTheExtensionAndForgeriesStayAnonymous) {
  Host h = start("[DefaultUserGroups]\r\nAccount=operator:opsecret;operator\r\n");
  ASSERT_NE(h.port, 0);
  // The first request has no cookie, so it shows the anonymous rights and brings the cookie that
  // the login is built on.
  std::string first = get_with(h.port, "");
  auto anonymous = report(first);
  EXPECT_EQ(anonymous["rights.Status"], "80000001");
  EXPECT_EQ(anonymous["rights.Setup"], "80000000");
  std::string cookie = cookie_of(first);
  // login_cookie cuts at fixed positions, and substr throws if the cookie is shorter than 36
  // characters.
  ASSERT_EQ(cookie.size(), 68u) << first;

  std::string login = get_with(h.port, login_cookie(cookie, "operator", "opsecret"), "operator");
  auto in = report(login);
  EXPECT_EQ(in["rights.Status"], "80000003") << login;
  EXPECT_EQ(in["rights.Setup"], "80000001");
  EXPECT_EQ(in["rights.:-1/echo/Status"], "80000003");
  // The session's next requests keep the group.
  auto later = report(get_with(h.port, cookie_of(login)));
  // No user name is claimed this time: the cookie from the login response carries the group by
  // itself.
  EXPECT_EQ(later["rights.Status"], "80000003");

  // The first three start from the anonymous cookie and the last from the logged-in one. All of
  // them have to end with the same rights as a request without a login.
  struct Forgery {
    const char *what;
    std::string cookie, claimed;
  } forgeries[] = {
      {"wrong password", login_cookie(cookie_of(first), "operator", "guess"), "operator"},
      {"claimed without proof", cookie_of(first), "operator"},
      {"proof of another user", login_cookie(cookie_of(first), "operator", "opsecret"),
       "administrator"},
      {"damaged digest", cookie_of(login).substr(0, 58) + "0000000000", ""},
  };
  for (const Forgery &f : forgeries) {
    auto r = report(get_with(h.port, f.cookie, f.claimed));
    EXPECT_EQ(r["rights.Status"], "80000001") << f.what;
    EXPECT_EQ(r["rights.Setup"], "80000000") << f.what;
  }
}

int fd_count(const Host &h) {
  // Linux lists the open descriptors of a process as entries of this directory.
  return wbsotest::count_entries("/proc/" + std::to_string(h.child.pid()) + "/fd");
}

TEST(Dispatch, TenThousandMixedRequestsLeaveNoFileAndNoDescriptor) {
  Host h = start();
  ASSERT_NE(h.port, 0);
  // One request runs before the count, so descriptors that the host opens on first use and then
  // keeps don't look like leaks.
  ASSERT_EQ(status_of(roundtrip(h.port, "GET /echo/ecb HTTP/1.0\r\n\r\n")), 200);
  int fds_before = fd_count(h);
  std::string big(40000, 'p');
  const std::vector<std::string> mix = {
      "GET /echo/ecb?a=1 HTTP/1.0\r\n\r\n",
      "POST /echo/ecb HTTP/1.0\r\nContent-Length: 3\r\n\r\nx=1",
      "POST /echo/ecb HTTP/1.0\r\nContent-Length: 40000\r\n\r\n" + big,
      "HEAD /echo/ecb HTTP/1.0\r\n\r\n",
      "GET /echo/../x HTTP/1.0\r\n\r\n",
      "M-GET /echo/ecb HTTP/1.1\r\n\r\n",
      "FROB /echo/ecb HTTP/1.1\r\n\r\n",
      "GET /nowhere HTTP/1.0\r\n\r\n",
  };
  // 8 threads with 1250 requests each make the ten thousand.
  constexpr int THREADS = 8, EACH = 1250;
  // Each thread counts in an element of its own, so no lock is needed, and the counts are read
  // after the threads have been joined.
  std::vector<int> answered(THREADS, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; t++)
    threads.emplace_back([&, t] {
      // The thread number shifts the start, so in every round the eight threads send the eight
      // different requests, which makes 1250 of each kind. Refusals count as answers too; just a
      // missing response gives 0.
      for (int i = 0; i < EACH; i++)
        if (status_of(roundtrip(h.port, mix[(t + i) % mix.size()])) != 0) answered[t]++;
    });
  for (std::thread &t : threads) t.join();
  for (int t = 0; t < THREADS; t++) EXPECT_EQ(answered[t], EACH);
  std::string cache = h.wbem() + "/cache";
  // The host may close its side a little after the client has read the answer, so the count is
  // polled until it is back down.
  EXPECT_TRUE(sbxtest::eventually([&] { return fd_count(h) <= fds_before; }))
      << fd_count(h) << " descriptors, " << fds_before << " before";
  // The cache keeps its directories (the user caches) and the debug file; no request file.
  std::string left;
  // The function calls itself for subdirectories, which a lambda held by auto can't do by name.
  std::function<void(const std::string &)> walk = [&](const std::string &dir) {
    if (DIR *d = opendir(dir.c_str())) {
      while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        // Without this test the walk would enter the same directory again and again.
        if (n == "." || n == "..") continue;
        if (e->d_type == DT_DIR)
          walk(dir + "/" + n);
        else if (n.find(".bug") == std::string::npos)
          left += dir + "/" + n + "\n";
      }
      closedir(d);
    }
  };
  walk(cache);
  EXPECT_EQ(left, "");
}

}  // namespace

namespace {

std::string body_of(const std::string &response) {
  // A response without the end of its headers gives an empty body, just as a failed roundtrip
  // does.
  size_t at = response.find("\r\n\r\n");
  return at == std::string::npos ? "" : response.substr(at + 4);
}

TEST(Dispatch, RegistrationAndDebugFileServices) {
  Host h = wbsotest::start_host(
      {"-f", "0", "-p", std::to_string(sbxtest::free_port(false)), "-d", "<i>"});
  ASSERT_NE(h.port, 0);
  EXPECT_EQ(body_of(roundtrip(h.port, "GET /echo/reconfigure HTTP/1.0\r\n\r\n")), "reconfigured\n");
  // After the reconfiguration the extension still has to be registered and answer.
  EXPECT_EQ(status_of(roundtrip(h.port, "GET /echo/ecb HTTP/1.0\r\n\r\n")), 200);
  std::string path = body_of(roundtrip(h.port, "GET /echo/debugfile HTTP/1.0\r\n\r\n"));
  ASSERT_GT(path.size(), 1u);
  // The body is the path followed by a newline, which would make access fail.
  path.pop_back();
  EXPECT_EQ(access(path.c_str(), F_OK), 0) << path;
}

// Two requests for one URL at once: how long the second one takes.
long second_request_ms(int port) {
  // The clock starts before the first request, so the result includes the 100 ms head start that
  // lets it reach the host first.
  auto start = std::chrono::steady_clock::now();
  std::thread first([&] { roundtrip(port, "GET /echo/slow HTTP/1.0\r\n\r\n"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string got = roundtrip(port, "GET /echo/slow HTTP/1.0\r\n\r\n");
  auto end = std::chrono::steady_clock::now();
  // The join has to come before the return: destroying a thread that is still joinable ends the
  // process.
  first.join();
  EXPECT_EQ(body_of(got), "slow\n");
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count());
}

TEST(Dispatch, WithUrlSynchronizationRequestsForTheSameUrlWaitForEachOther) {
  Host on = start("[WBSDConfiguration]\r\nUrlSynchronization=on\r\n");
  ASSERT_NE(on.port, 0);
  // If the slow answer took 300 ms, two in turn would need about 600 ms, while overlapping ones
  // would be done after about 400. The limit of 580 lies between the two.
  EXPECT_GE(second_request_ms(on.port), 580);  // it starts only once the first one ended
  Host off = start();
  ASSERT_NE(off.port, 0);
  EXPECT_LT(second_request_ms(off.port), 580);
}

}  // namespace

// The dispatch rules in process: extensions registered by the test run the test's code.
namespace {

using isapitest::IsapiFixture;
using wscore::IsapiECB;

TEST(DispatchRules, RawExtensionsTakeUnknownMethodsInTurnUntilOneAccepts) {
  IsapiFixture f(wscore::EXTENSION_RAW);
  // /y lacks the raw flag, so it has to be passed over although it is registered between the other
  // two.
  f.add_extension("/y", 0, f.root().root());
  f.add_extension("/z", wscore::EXTENSION_RAW, f.root().root());
  std::vector<std::string> called;
  std::string got = f.run("FROB /anything HTTP/1.1\r\n\r\n", [&](IsapiECB *ecb) {
    // The same function runs for all the extensions, so the name in the request tells which one
    // was called.
    called.push_back(ecb->ConnID->Http.ExtensionName);
    // Declining passes the request on to the next raw extension; the second call accepts and ends
    // the search.
    if (called.size() == 1) return wscore::RESULT_DECLINED;
    uint32_t n = 4;
    ecb->WriteClient(ecb->ConnID, "done", &n, 0);
    return wscore::RESULT_KEEP_ALIVE;
  });
  EXPECT_EQ(called, (std::vector<std::string>{"/x", "/z"}));
  EXPECT_EQ(got, "done");
  // The keep-alive result of the accepting extension has to reach the request.
  EXPECT_EQ(f.req()->KeepAlive, 1);
}

TEST(DispatchRules, OptionsStarCallsEveryOptionsExtensionAndSendsTheirHeaders) {
  IsapiFixture f(wscore::EXTENSION_OPTIONS_STAR);
  f.add_extension("/y", 0, f.root().root());
  f.add_extension("/z", wscore::EXTENSION_OPTIONS_STAR, f.root().root());
  int calls = 0;
  std::string got = f.run("OPTIONS * HTTP/1.1\r\n\r\n", [&](IsapiECB *ecb) {
    std::string header = "X-From: " + std::string(ecb->ConnID->Http.ExtensionName);
    // The extensions add a header but write no response, so the status line and the merged headers
    // come from the server.
    ecb->ServerSupportFunction(ecb->ConnID, wscore::HSE_REQ_ADD_HTTP_HEADER, header.data(), nullptr,
                               nullptr);
    calls++;
    return 1u;
  });
  // Unlike the raw methods, a call that succeeds doesn't end the round: both flagged extensions
  // run, and /y is left out.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 200") << got;
  EXPECT_TRUE(got.find("X-From: /x\r\n") != std::string::npos &&
              got.find("X-From: /z\r\n") != std::string::npos)
      << got;
}

TEST(DispatchRules, ExtendedMethodsReachOnlyExtensionsThatTakeThem) {
  struct Case {
    std::string request;
    uint32_t flags;
    bool called;
    const char *status;
  } cases[] = {
      {"OPTIONS /x/a HTTP/1.1\r\n\r\n", wscore::EXTENSION_EXTENDED_METHODS, true, "HTTP/1.1 200"},
      {"OPTIONS /x/a HTTP/1.1\r\n\r\n", 0, false, "HTTP/1.0 510 Not Extended"},
      {"M-GET /x/a HTTP/1.1\r\n\r\n", wscore::EXTENSION_EXTENDED_METHODS, true, ""},
      {"M-GET /x/a HTTP/1.1\r\n\r\n", 0, false, "HTTP/1.0 510 Not Extended"},
      {"M-POST /x/a HTTP/1.1\r\nContent-Length: 1\r\n\r\nx", 0, false, "HTTP/1.0 510 Not Extended"},
  };
  for (const Case &c : cases) {
    // Every case gets a fixture of its own, so the flags of one can't affect the next.
    IsapiFixture f(c.flags);
    bool called = false;
    std::string got = f.run(c.request, [&](IsapiECB *) {
      called = true;
      return 1u;
    });
    EXPECT_EQ(called, c.called) << c.request.substr(0, 12) << c.flags;
    // Just the length of the expected text is compared. The empty one of the accepted M-GET
    // matches any response, so there the call itself is what counts.
    EXPECT_EQ(got.substr(0, strlen(c.status)), c.status) << c.request.substr(0, 12) << got;
  }
}

uint32_t forwarded_to(IsapiECB *ecb, wssvc::WBSOIsapiReference *extension) {
  std::string text = std::string("forwarded to ") + extension->Redirect;
  uint32_t n = static_cast<uint32_t>(text.size());
  ecb->WriteClient(ecb->ConnID, text.data(), &n, 0);
  // A result unlike the others used here, so that the test can recognise it in the request
  // afterwards.
  return 7;
}

TEST(DispatchRules, AnotherProcessesExtensionGoesToTheForwardingHandler) {
  IsapiFixture f;
  wssvc::WBSOIsapiReference *x = wssvc::FindIsapiForUrl(f.server(), "/x/a");
  ASSERT_NE(x, nullptr);
  // Without a function to call in this process and with a redirect path set, the extension counts
  // as foreign.
  x->HttpExtensionProc = nullptr;
  snprintf(x->Redirect, sizeof x->Redirect, "/Proxy/10_1_2_3/2381");
  EXPECT_EQ(wscore::IsForeignExtension(f.req(), x), 1);
  std::string got = f.run("GET /x/a HTTP/1.0\r\n\r\n", nullptr);
  EXPECT_EQ(got.substr(0, 12), "HTTP/1.0 404");  // no forwarding installed
  IsapiFixture g;
  x = wssvc::FindIsapiForUrl(g.server(), "/x/a");
  x->HttpExtensionProc = nullptr;
  snprintf(x->Redirect, sizeof x->Redirect, "/Proxy/10_1_2_3/2381");
  wscore::SetForeignExtensionHandler(forwarded_to);
  got = g.run("GET /x/a HTTP/1.0\r\n\r\n", nullptr);
  // The handler is set for the whole process; left in place it would also serve the requests of
  // later tests.
  wscore::SetForeignExtensionHandler(nullptr);
  EXPECT_EQ(got, "forwarded to /Proxy/10_1_2_3/2381");
  // The handler's return value becomes the request's result, as that of an extension in this
  // process would.
  EXPECT_EQ(g.req()->Result, 7u);
}

}  // namespace
