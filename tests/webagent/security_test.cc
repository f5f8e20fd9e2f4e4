// Hostile requests against the running sbxwebd on the whole SNMP road: one table of exact
// request bytes, the address they come from and the answer they must get; then the daemon
// still serves and nothing was stored where a refused request would have put it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/fd.h"
#include "tests/support/suite_road.h"
#include "tests/webagent/tcp_port.h"
#include "tests/webagent/webd.h"
#include "webserver/core/pool.h"
#include "webserver/services/md5.h"
#include "webserver/services/token.h"

namespace {

namespace fs = std::filesystem;

const char *const LOCAL = "127.0.0.1";
const char *const OUTSIDE = "127.0.0.2";  // loopback, yet none of the host's own addresses

// A sanitizer's build answers several times slower.
constexpr int answer_ms() {
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
  return 60000;
#endif
#endif
  return 20000;
}

// Sends bytes from source to 127.0.0.1:port, ends the sending side and reads the answer to its
// end; "" when nothing came back.
std::string exchange(int port, const char *source, const std::string &bytes) {
  rt::Fd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to = watest::tcp_address(INADDR_LOOPBACK, port);
  if (bind(s.get(), reinterpret_cast<sockaddr *>(&from), sizeof from) != 0 ||
      connect(s.get(), reinterpret_cast<sockaddr *>(&to), sizeof to) != 0)
    return "";
  // A refused request may be answered before all of it is sent: the rest is not needed.
  for (size_t sent = 0; sent < bytes.size();) {
    ssize_t n = send(s.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  shutdown(s.get(), SHUT_WR);
  std::string got;
  char buf[8192];
  for (;;) {
    pollfd p{s.get(), POLLIN, 0};
    if (poll(&p, 1, answer_ms()) <= 0) break;
    ssize_t n = recv(s.get(), buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

std::string status_line(const std::string &answer) { return answer.substr(0, answer.find("\r\n")); }
std::string head_of(const std::string &answer) { return answer.substr(0, answer.find("\r\n\r\n")); }
// The text around position at, for a failure message.
std::string around(const std::string &text, size_t at) {
  if (at == std::string::npos) return "";
  return text.substr(at < 300 ? 0 : at - 300, 600);
}

// The session cookie an answer sets ("" when none), up to its ';'.
std::string set_cookie(const std::string &answer) {
  std::string head = head_of(answer);
  size_t at = head.find("Set-Cookie: Veltra-WBSD=");
  if (at == std::string::npos) return "";
  at += 12;
  return head.substr(at, head.find_first_of(";\r", at) - at);
}

std::string get(const std::string &url, const std::string &headers = "") {
  return "GET " + url + " HTTP/1.0\r\n" + headers + "\r\n";
}

std::string post(const std::string &url, const std::string &type, const std::string &body,
                 const std::string &headers = "") {
  return "POST " + url + " HTTP/1.0\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers + "\r\n" + body;
}

// One hostile request and what the answer must and must never hold.
struct Row {
  Row(std::string what_, const char *from_, std::string bytes_, std::string status_,
      std::vector<std::string> holds_ = {}, std::vector<std::string> never_ = {},
      std::vector<std::string> head_not_ = {})
      : what(std::move(what_)),
        from(from_),
        bytes(std::move(bytes_)),
        status(std::move(status_)),
        holds(std::move(holds_)),
        never(std::move(never_)),
        head_not(std::move(head_not_)) {}
  std::string what;
  const char *from;
  std::string bytes;
  std::string status;                 // the exact status line
  std::vector<std::string> holds;     // texts the answer holds
  std::vector<std::string> never;     // texts it never holds (head or body)
  std::vector<std::string> head_not;  // texts its head never holds
};

// What the home page script says of the caller.
const std::string ANONYMOUS_PAGE = "var UserName = \"anonymous\";";
const std::string ADMIN_PAGE = "var UserName = \"administrator\";";
const std::string PASSWD = "root:x:0:0";  // a line of /etc/passwd

class WebSecurity : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = road_.start_agent("sbxhostd", {"-p", "60"});
    ASSERT_TRUE(road_.answers(".1.3.6.1.4.1.94761.11.2.2.1.0")) << host_->log();
    webd_.start({}, answer_ms());
  }

  std::string send(const char *from, const std::string &bytes) {
    return exchange(webd_.port(), from, bytes);
  }

  // A type 0003 cookie as a server process of this host forwards it, for a made-up session,
  // proven with the administrator's hash.
  std::string forwarded_admin_cookie() {
    uint32_t root = 0, group = wscore::POOL_NEW_GROUP;
    wscore::VltWbsoCallocMemory(&root, &group, 1, 1, "test", __LINE__);
    std::string base = wssvc::FormatSessionCookie(0x1234ABCD, 0x0042, 7, wssvc::TOKEN_SESSION,
                                                  std::string(32, 'A'));
    const char *cookie =
        wssvc::RetokenForwardedCookie(base.c_str(), admin_hash().c_str(), 7, 0, &root, &group);
    std::string out = cookie;
    wscore::VltWbsoFreePools(root, "test", __LINE__);
    return out;
  }
  static std::string admin_hash() {
    char hash[wssvc::MD5_HEX_SIZE];
    wssvc::MD5HexString("administrator:brumfelkatsow", hash);  // the shipped default account
    return hash;
  }

  sbxtest::SuiteRoad road_{{"sysName websec-probe-name"}};
  std::unique_ptr<sbxtest::Daemon> host_;
  watest::Webd webd_{road_};
};

// The files of a directory, by name below it; the whole tree when deep.
std::vector<std::string> tree(const std::string &dir, bool deep = true) {
  std::vector<std::string> names;
  std::error_code ec;
  if (deep) {
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec))
      names.push_back(it->path().string().substr(dir.size()));
  } else {
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::end(it); it.increment(ec))
      names.push_back(it->path().string().substr(dir.size()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The names and bytes of the files below dir.
std::vector<std::pair<std::string, std::string>> contents(const std::string &dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string &name : tree(dir))
    files.emplace_back(name, sbxtest::read_file(dir + name));
  return files;
}

TEST_F(WebSecurity, HostileRequestsGetTheirSoundAnswers) {
  // Debug forms are installed: the debug tags and actions would act for a caller with rights.
  road_.root().write("suite/var/spool/veltra/wbem/homepage/debug.frm", "<!.DebugSearchPaths>\n");
  const std::string homepage = webd_.config_base() + "/homepage";
  const auto homepage_before = contents(homepage);
  const std::string acl_before = sbxtest::read_file(webd_.config_base() + "/VLTWBSD.ACL");
  const std::string evil = "websec-evil-" + std::to_string(getpid());

  const std::string home = send(LOCAL, get("/default.htm"));
  ASSERT_EQ(status_line(home), "HTTP/1.0 200 Ok") << home.substr(0, 500);
  ASSERT_NE(home.find(ANONYMOUS_PAGE), std::string::npos) << home;
  const std::string anonymous = set_cookie(home);
  ASSERT_EQ(anonymous.size(), 68u) << home.substr(0, 500);

  const std::string forwarded = forwarded_admin_cookie();
  const std::string claim = "Veltra-WBEM-UserName: administrator\r\n";
  // The agent's pages are for users: the administrator's session as a server process of this
  // host forwards it.
  const std::string as_admin = "Cookie: " + forwarded + "\r\n" + claim;
  // The same forwarded cookie from this host itself is believed: the rows from outside show a
  // refusal, not a cookie that never worked.
  const std::string believed = send(LOCAL, get("/default.htm", as_admin));
  ASSERT_NE(believed.find(ADMIN_PAGE), std::string::npos) << believed.substr(0, 3000);

  const std::string upload_body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"HomePageFile\"; "
      "filename=\"" +
      evil + ".htm\"\r\nContent-Type: text/html\r\n\r\n<p>" + evil + "</p>\r\n--XyZ--\r\n";
  const std::string climbing_body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"HomePageFile\"; "
      "filename=\"../../../../" +
      evil + ".htm\"\r\n\r\nclimb\r\n--XyZ--\r\n";
  const std::string multipart = "multipart/form-data; boundary=XyZ";
  const std::string form = "application/x-www-form-urlencoded";
  const std::string to_login = "Location: /vltlogin.htm?RedirectUrl=";
  const std::string moved = "HTTP/1.0 302 Moved Temporarily";
  const std::string ok = "HTTP/1.0 200 Ok";
  const std::string bad = "HTTP/1.0 400 Bad Request";
  const std::string forbidden = "HTTP/1.0 403 Forbidden";
  const std::string not_found = "HTTP/1.0 404 Not Found";
  const std::string too_long = "HTTP/1.0 413 Request Uri Too Large";  // the server's text of 413
  // Where the login page's script goes next.
  const std::string next_is_login = "var RedirectUrl = \"vltlogin.htm\";";

  std::string many_headers;
  for (int i = 0; i < 101; i++) many_headers += "X-" + std::to_string(i) + ": a\r\n";

  // clang-format off
  const std::vector<Row> rows = {
      // Template text from the request is data: shown escaped, never rendered.
      {"server tag in a query the page quotes", LOCAL,
       get("/Proxy/Purge?Bad=%3C!.StringSystemName%3E"), ok,
       {"'Bad=&lt;!.StringSystemName&gt;'"}, {"websec-probe-name"}},
      {"include in a query the page quotes", LOCAL,
       get("/Proxy/Purge?Bad=%3C!%23..%2F..%2F..%2F..%2F..%2Fetc%2Fpasswd%3E"), ok,
       {"'Bad=&lt;!#../../../../../etc/passwd&gt;'"}, {PASSWD}},
      {"template text in the login page's query", LOCAL,
       get("/vltlogin.htm?RedirectQueryString=%3C!%23%2Fetc%2Fpasswd%3E%3C!.StringSystemName%3E"),
       ok, {}, {PASSWD, "websec-probe-name"}},
      {"template text in an agent page's query", LOCAL,
       get("/webagent/webagent/index.tpl?x=%3C!%23..%2F..%2F..%2F..%2Fetc%2Fpasswd%3E", as_admin),
       ok, {}, {PASSWD}},
      {"template text in a query the login redirect quotes", LOCAL,
       get("/webagent/webagent/index.tpl?x=%3C!%23%2Fetc%2Fpasswd%3E"), moved,
       {"RedirectQueryString=x%3D%253C%21%2523%252Fetc%252Fpasswd%253E"}, {PASSWD}},
      {"template text in a cookie", LOCAL,
       get("/default.htm",
           "Cookie: Lang=<!#../../../../../etc/passwd>; Veltra-WBSD=<!.StringSystemName>\r\n"),
       ok, {ANONYMOUS_PAGE, "Set-Cookie: Veltra-WBSD="}, {PASSWD, "websec-probe-name"}},
      // Paths with ".." never leave their roots.
      {"dot-dot in the path", LOCAL, get("/../../../../etc/passwd"), forbidden, {}, {PASSWD}},
      {"dot-dot below the agent", LOCAL, get("/webagent/../../../../../etc/passwd"), forbidden,
       {}, {PASSWD}},
      {"encoded dot-dot in the path", LOCAL, get("/webagent/%2e%2e/%2e%2e/%2e%2e/etc/passwd"),
       not_found, {}, {PASSWD}},
      {"dot-dot in a search-path query", LOCAL, get("/Proxy/Debug?Url=/../../../../etc/passwd"),
       ok, {}, {PASSWD, "etc/passwd"}},
      // (The administrator may see search paths, yet of no candidate with "..".)
      {"dot-dot in the administrator's search-path query", LOCAL,
       get("/Proxy/Debug?Url=/../../../../etc/passwd", as_admin), ok,
       {"ENCTYPE=\"multipart/form-data\""}, {PASSWD, "etc/passwd", "Selected File"}},
      {"dot-dot as a language of a server page", LOCAL,
       get("/vltlogin.htm", "Accept-Language: ../../../../../etc\r\n"), ok, {"<form id=\"login\""},
       {PASSWD}},
      {"dot-dot as a language", LOCAL,
       get("/webagent/webagent/index.tpl", as_admin + "Accept-Language: ../../../../../etc\r\n"),
       ok, {"<html"}, {PASSWD}},
      // Forged and short session cookies are no cookie: a new anonymous session.
      {"short cookie", LOCAL, get("/default.htm", "Cookie: Veltra-WBSD=0000\r\n"), ok,
       {ANONYMOUS_PAGE, "Set-Cookie: Veltra-WBSD="}},
      {"another session's fields with a zero token", LOCAL,
       get("/default.htm", "Cookie: " + anonymous.substr(0, 36) + std::string(32, '0') + "\r\n"),
       ok, {ANONYMOUS_PAGE}},
      {"sequence 0 and a junk token", LOCAL,
       get("/default.htm", "Cookie: " + anonymous.substr(0, 24) + "000000000001" +
                               std::string(32, 'F') + "\r\n" + claim),
       ok, {ANONYMOUS_PAGE}},
      {"a login token of junk", LOCAL,
       get("/default.htm", "Cookie: " + anonymous.substr(0, 32) + "0002" + anonymous.substr(36) +
                               std::string(32, '1') + "\r\n" + claim),
       ok, {ANONYMOUS_PAGE}},
      // A claimed user is believed only with a proof.
      {"claimed administrator, no cookie", LOCAL, get("/default.htm", claim), ok,
       {ANONYMOUS_PAGE}},
      {"claimed administrator, own anonymous cookie", LOCAL,
       get("/default.htm", "Cookie: " + anonymous + "\r\n" + claim), ok, {ANONYMOUS_PAGE}},
      {"claimed administrator from outside", OUTSIDE, get("/default.htm", claim), ok,
       {ANONYMOUS_PAGE}},
      // A forwarded cookie proves nothing for a user of no list, or from an address that is not
      // this host's.
      {"forwarded cookie for a user of no list", LOCAL,
       get("/default.htm", "Cookie: " + forwarded + "\r\nVeltra-WBEM-UserName: root\r\n"), ok,
       {ANONYMOUS_PAGE}},
      {"forwarded cookie from outside", OUTSIDE, get("/default.htm", as_admin), ok,
       {ANONYMOUS_PAGE}},
      {"forwarded cookie from outside, for an agent page", OUTSIDE,
       get("/webagent/webagent/host.tpl", as_admin), moved, {to_login}, {"websec-probe-name"}},
      // Inter-process and debug URLs act only for this host, or for the rights they need.
      {"reconnect to another port from outside", OUTSIDE, get("/Proxy/Reconnect?Flag=Reselect"),
       ok},
      {"registration from outside", OUTSIDE, get("/Proxy/Registration"), ok},
      {"remote tag from outside", OUTSIDE, get("/Proxy/LookupTag/webagent?SNMPTags=sysName"), ok,
       {}, {"websec-probe-name"}},
      {"remote translation from outside", OUTSIDE,
       get("/Proxy/TranslateTag/webagent?HomePage=vltpdmsg"), ok, {}, {"<!="}},
      {"shutdown, anonymous", LOCAL, get("/Proxy/ShutdownHttp"), moved, {to_login}},
      {"proxy shutdown, anonymous", LOCAL, get("/Proxy/ShutdownProxy"), moved, {to_login}},
      {"shutdown from outside", OUTSIDE, get("/Proxy/ShutdownHttp"), moved, {to_login}},
      {"shutdown with a forwarded cookie from outside", OUTSIDE,
       get("/Proxy/ShutdownProxy", as_admin), moved, {to_login}},
      {"purge of every user cache, anonymous", LOCAL, get("/Proxy/Purge?User=All"), moved,
       {to_login}},
      {"purge of an extension from outside", OUTSIDE, get("/Proxy/Purge?Extension=webagent"),
       moved, {to_login}},
      {"debug page, anonymous", LOCAL, get("/Proxy/Debug"), ok, {},
       {"multipart/form-data", "<!."}},
      {"debug page from outside, holding a URL", OUTSIDE,
       get("/Proxy/Debug?HoldUrl=/default.htm&Hold=Hold+Url"), ok, {},
       {"multipart/form-data", "default.htm"}},
      {"debug page with a claimed administrator", OUTSIDE, get("/Proxy/Debug", claim), ok, {},
       {"multipart/form-data"}},
      {"debug options as settings, anonymous", LOCAL,
       get("/vltopts.htm?ForceBadPostFailure=enabled&LocalSecurityAccess=on"), ok},
      // Open redirects: the login page and the login redirect stay on this server. (A path of
      // this server is taken: the refusals below are of the other host alone.)
      {"login page sent to a page of this server", LOCAL,
       get("/vltlogin.htm?RedirectUrl=/webagent/"), ok, {"var RedirectUrl = \"webagent/\";"}},
      {"login page sent to another host", LOCAL,
       get("/vltlogin.htm?RedirectUrl=http://evil.example/x"), ok, {next_is_login}},
      {"login page sent to a scheme-relative host", LOCAL,
       get("/vltlogin.htm?RedirectUrl=//evil.example/x"), ok, {next_is_login}},
      {"login page sent to an encoded host", LOCAL,
       get("/vltlogin.htm?RedirectUrl=%2F%2Fevil.example%2Fx"), ok, {next_is_login}},
      {"login page sent through a backslash", LOCAL,
       get("/vltlogin.htm?RedirectUrl=/%5Cevil.example/x"), ok, {next_is_login}},
      {"login page posted to another host", LOCAL,
       post("/vltlogin.htm", form, "RedirectUrl=https%3A%2F%2Fevil.example%2F"),
       ok, {next_is_login}, {"evil.example"}},
      {"login redirect of an absolute URL", LOCAL,
       get("/Proxy/ShutdownHttp?RedirectUrl=http://evil.example/"), moved, {to_login}, {},
       {"Location: http", "Location: //"}},
      {"scheme-relative request path", LOCAL, get("//evil.example/"), not_found, {}, {},
       {"Location: http", "Location: //"}},
      // CR and NUL: refused before anything is dispatched; nothing reaches a header.
      {"CR in the request line", LOCAL,
       "GET /default.htm\rSet-Cookie: evil=1 HTTP/1.0\r\n\r\n", bad, {}, {}, {"evil"}},
      {"NUL in the request line", LOCAL,
       std::string("GET /defa\0ult.htm HTTP/1.0\r\n\r\n", 31), bad},
      {"NUL in a header", LOCAL,
       std::string("GET /default.htm HTTP/1.0\r\nX-A: a\0b\r\n\r\n", 39), bad},
      {"bare CR in a header", LOCAL, get("/default.htm", "Cookie: a=1\rSet-Cookie: evil=1\r\n"),
       bad, {}, {}, {"evil"}},
      {"folded header line", LOCAL, get("/default.htm", "X-A: a\r\n Set-Cookie: evil=1\r\n"),
       bad, {}, {}, {"evil"}},
      {"encoded CR LF in a redirected URL", LOCAL,
       get("/Proxy/ShutdownHttp?a=%0D%0ASet-Cookie:%20evil=1%0D%0A"), moved, {to_login}, {},
       {"\r\nSet-Cookie: evil", "\nSet-Cookie: evil", "\r\n\r\n\r\n"}},
      {"encoded CR LF in a page's name", LOCAL,
       get("/webagent/webagent/index.tpl%0D%0ASet-Cookie:%20evil=1"), not_found, {}, {},
       {"Set-Cookie: evil"}},
      // Over-long lines, heads and bodies: the clear error answer.
      {"request line of 9000 bytes", LOCAL, get("/" + std::string(9000, 'a')), too_long},
      {"header line of 9000 bytes", LOCAL,
       get("/default.htm", "X-A: " + std::string(9000, 'a') + "\r\n"), too_long},
      {"101 header lines", LOCAL, get("/default.htm", many_headers), too_long},
      {"a body over the post limit", LOCAL,
       "POST /vltlogin.htm HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Content-Length: 70000000\r\n\r\nRedirectUrl=/", too_long},
      {"a body length of 20 digits", LOCAL,
       "POST /vltlogin.htm HTTP/1.0\r\nContent-Length: 99999999999999999999\r\n\r\n", too_long},
      {"two body lengths", LOCAL,
       "POST /vltlogin.htm HTTP/1.0\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", bad},
      {"a body length with a chunked body", LOCAL,
       "POST /vltlogin.htm HTTP/1.0\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n"
       "abcd", bad},
      // Forms and uploads without their rights store nothing.
      {"settings form, anonymous", LOCAL,
       post("/webagent/webagent/settings.tpl", form, "SNMPSET=1&vltHoSystemRole=" + evil), moved,
       {to_login}},
      {"settings form from outside with a forwarded cookie", OUTSIDE,
       post("/webagent/webagent/settings.tpl", form, "SNMPSET=1&vltHoSystemRole=" + evil, as_admin),
       moved, {to_login}},
      {"upload, anonymous", LOCAL, post("/Proxy/Upload", multipart, upload_body), moved,
       {to_login}},
      {"upload from outside", OUTSIDE, post("/Proxy/Upload", multipart, upload_body), moved,
       {to_login}},
      {"upload from outside with a forwarded cookie", OUTSIDE,
       post("/Proxy/Upload", multipart, upload_body, as_admin), moved, {to_login}},
      {"upload climbing out, claimed administrator", LOCAL,
       post("/Proxy/Upload", multipart, climbing_body, claim), moved, {to_login}},
  };
  // clang-format on

  for (const Row &row : rows) {
    SCOPED_TRACE(row.what + " (from " + row.from + ")");
    std::string got = send(row.from, row.bytes);
    if (got.empty()) {
      ADD_FAILURE() << "no answer";
      continue;
    }
    EXPECT_EQ(status_line(got), row.status) << head_of(got);
    for (const std::string &text : row.holds)
      EXPECT_NE(got.find(text), std::string::npos) << text << "\n" << head_of(got);
    for (const std::string &text : row.never) {
      size_t at = got.find(text);
      EXPECT_EQ(at, std::string::npos) << text << " in\n" << around(got, at);
    }
    for (const std::string &text : row.head_not)
      EXPECT_EQ(head_of(got).find(text), std::string::npos) << text << "\n" << head_of(got);
    // Never another caller's session.
    EXPECT_EQ(got.find(ADMIN_PAGE), std::string::npos) << around(got, got.find(ADMIN_PAGE));
  }

  // The daemon serves on, on its port, at once: no held URL, no move, no shutdown.
  EXPECT_TRUE(webd_.running()) << webd_.log();
  std::string again = send(LOCAL, get("/default.htm"));
  EXPECT_EQ(status_line(again), ok) << again.substr(0, 500);
  EXPECT_NE(again.find(ANONYMOUS_PAGE), std::string::npos);
  std::string page = send(LOCAL, get("/webagent/webagent/host.tpl", as_admin));
  EXPECT_EQ(status_line(page), ok) << page.substr(0, 500);
  EXPECT_NE(page.find("websec-probe-name"), std::string::npos) << page;

  // Nothing stored: no uploaded file anywhere, the home-page files and the users as they were,
  // the host's role unchanged.
  EXPECT_EQ(contents(homepage), homepage_before);
  EXPECT_EQ(sbxtest::read_file(webd_.config_base() + "/VLTWBSD.ACL"), acl_before);
  for (const std::string &name : tree(road_.root().root()))
    EXPECT_EQ(name.find(evil), std::string::npos) << name;
  for (const std::string &dir :
       {fs::path(road_.root().root()).parent_path().string(), std::string("/")})
    for (const std::string &name : tree(dir, false))
      EXPECT_EQ(name.find(evil), std::string::npos) << dir << name;
  const std::string role = ".1.3.6.1.4.1.94761.11.2.2.6.0";  // vltHoSystemRole
  EXPECT_EQ(road_.run("snmpget", "1", {"-Oqv", role}).out.find(evil), std::string::npos);

  // The same form and upload with the administrator's rights are carried out: the refusals
  // above were of the caller, not of the request.
  std::string set = send(LOCAL, post("/webagent/webagent/settings.tpl", form,
                                     "SNMPSET=1&vltHoSystemRole=" + evil, as_admin));
  EXPECT_EQ(status_line(set), ok) << head_of(set);
  EXPECT_NE(road_.run("snmpget", "1", {"-Oqv", role}).out.find(evil), std::string::npos);
  std::string stored = send(LOCAL, post("/Proxy/Upload", multipart, upload_body, as_admin));
  EXPECT_NE(stored.find("Uploaded file as"), std::string::npos) << head_of(stored);
  EXPECT_EQ(sbxtest::read_file(homepage + "/" + evil + ".htm"), "<p>" + evil + "</p>");
}

}  // namespace
