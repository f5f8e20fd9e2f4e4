// The reader and the writer in the test host, against curl and raw sockets.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tests/support/fixtures.h"
#include "tests/webserver/core/http_fixture.h"
#include "tests/webserver/core/testhost.h"

namespace {

using wbsotest::Host;

struct Served {
  Host host;
  std::string www;
};

// A host on a free port serving <root>/www, with RequestLogging as asked.
Served start_served(bool logging) {
  // The www path is taken from root up front, because root is handed over to start_host below and
  // is empty from then on.
  auto root = std::make_unique<sbxtest::TempRoot>(false);
  std::string www = root->root() + "/www";
  sbxtest::mkdirs(www);
  root->write("www/page.htm", "<html><body>page</body></html>");
  // The explicit length of 8 keeps the two NUL bytes. Built from the literal alone, the string
  // would stop after GIF89a.
  root->write("www/logo.gif", std::string("GIF89a\0\0", 8));
  // A file changed in the current second is sent without a Last-modified line, so both files are
  // aged before the host can serve them.
  for (const char *file : {"/page.htm", "/logo.gif"}) sbxtest::make_old(www + file);
  if (logging)
    root->write("suite/var/spool/veltra/wbem/homepage/vltwbsd.ini",
                "[WBSDConfiguration]\nRequestLogging=on\n");
  Served s;
  s.www = www;
  // A host that did not start shows as port 0, which each test asserts against before it sends
  // anything.
  s.host = wbsotest::start_host(
      {"-f", "0", "-p", std::to_string(sbxtest::free_port(false)), "-w", www}, std::move(root));
  return s;
}

// curl's verbose output (the response head as "< " lines) and the body, for a path.
std::string curl(int port, const std::string &path, const std::string &args = "") {
  // curl prints the -v head lines to stderr, so 2>&1 is what brings them into the returned text
  // beside the body. --path-as-is stops curl from resolving dot segments itself, and --max-time
  // ends a hanging request after five seconds. args is pasted in unquoted so that it can hold
  // several options with their own quotes. The path sits in single quotes and so must not contain
  // one.
  std::string cmd = "curl -sS -v --max-time 5 --path-as-is " + args +
                    " 'http://127.0.0.1:" + std::to_string(port) + path + "' 2>&1";
  return httptest::command_output(cmd);
}

bool has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

std::string raw(int port, const std::string &bytes) {
  int s = wbsotest::connect_to(port);
  // The marker differs from an empty string on purpose: tests expect "" when the host closes
  // without answering, and a failed connect must not pass for that.
  if (s < 0) return "<no connection>";
  // The host may close while bytes are still being sent. MSG_NOSIGNAL turns that into an error
  // return, where SIGPIPE would end the whole test program.
  send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string got = wbsotest::read_all(s);
  close(s);
  return got;
}

TEST(HttpHost, CurlSeesTheStatusLinesAndHeaders) {
  Served s = start_served(false);
  ASSERT_NE(s.host.port, 0);
  int port = s.host.port;

  std::string page = curl(port, "/page.htm");
  EXPECT_TRUE(has(page, "< HTTP/1.0 200 Ok\r\n")) << page;
  EXPECT_TRUE(has(page, "< Server: VeltraHTTPServer/2.1\r\n"));
  EXPECT_TRUE(has(page, "< Content-type: text/html\r\n"));
  // The page written by start_served is 6 + 6 + 4 + 7 + 7 = 30 bytes long.
  EXPECT_TRUE(has(page, "< Content-length: 30\r\n"));
  EXPECT_TRUE(has(page, "< Last-modified: "));
  EXPECT_TRUE(has(page, "<html><body>page</body></html>"));

  // -I makes curl send HEAD, which gets 405 here even for a path that does not exist.
  std::string head = curl(port, "/missing", "-I");
  EXPECT_TRUE(has(head, "< HTTP/1.0 405 Method Not Allowed\r\n")) << head;
  EXPECT_TRUE(has(head, "< Content-length: ")) << head;

  std::string put = curl(port, "/x", "-X PUT --data-binary abc");
  EXPECT_TRUE(has(put, "< HTTP/1.0 405 Method Not Allowed\r\n")) << put;

  // --request-target puts the bare star into the request line in place of the path, giving OPTIONS
  // * as the host sees it.
  std::string options = curl(port, "/", "-X OPTIONS --request-target '*'");
  EXPECT_TRUE(has(options, "< HTTP/1.0 510 Not Extended\r\n")) << options;

  std::string missing = curl(port, "/none.gif");
  EXPECT_TRUE(has(missing, "< HTTP/1.0 404 Not Found\r\n")) << missing;
  EXPECT_TRUE(has(missing, "Veltra HTTP Server Response"));

  std::string echo = curl(port, "/echo/a?b=c");
  EXPECT_TRUE(has(echo, "GET\n/echo/a\nb=c\n")) << echo;

  std::string gif = curl(port, "/logo.gif");
  EXPECT_TRUE(has(gif, "< Content-type: image/gif\r\n")) << gif;
  size_t at = gif.find("< Last-modified: ");
  ASSERT_NE(at, std::string::npos);
  // The prefix "< Last-modified: " is 17 characters long, so the date starts at at + 17 and ends
  // before the next CR. It is sent back unchanged, which is what earns the 304.
  std::string lm = gif.substr(at + 17, gif.find('\r', at) - at - 17);
  std::string again = curl(port, "/logo.gif", "-H 'If-Modified-Since: " + lm + "'");
  EXPECT_TRUE(has(again, "< HTTP/1.0 304 Not Modified\r\n")) << again;
}

TEST(HttpHost, RawRequestsAtTheLimitsAndWithoutAVersion) {
  Served s = start_served(false);
  ASSERT_NE(s.host.port, 0);
  int port = s.host.port;
  EXPECT_EQ(raw(port, "GET /page.htm\r\n\r\n"), "");  // no HTTP/1.x: no bytes
  std::string tall =
      raw(port, "GET /page.htm HTTP/1.0\r\nX: " + std::string(10000, 'x') + "\r\n\r\n");
  EXPECT_EQ(tall.substr(0, 36), "HTTP/1.0 413 Request Uri Too Large\r\n") << tall.substr(0, 80);
  // The bare CR sits inside one header line. Were it taken as a line end, the rest would become a
  // Set-Cookie line of its own, so the whole request is refused.
  std::string split = raw(port, "GET /page.htm HTTP/1.0\r\nX: a\rSet-Cookie: y\r\n\r\n");
  EXPECT_EQ(split.substr(0, 26), "HTTP/1.0 400 Bad Request\r\n");
  // A lower-case method and line ends of LF alone are both accepted.
  EXPECT_EQ(raw(port, "get /page.htm HTTP/1.0\n\n").substr(0, 17), "HTTP/1.0 200 Ok\r\n");
  // Still serving after all that.
  EXPECT_TRUE(has(curl(port, "/page.htm"), "< HTTP/1.0 200 Ok"));
}

// The status code of a raw response, 0 when the connection closed without one.
int status_of(const std::string &response) {
  // The number starts at offset 9, just behind "HTTP/1.0 ", and atoi stops at the blank after it:
  // "HTTP/1.0 413 Request..." gives 413. The marker for a failed connect also gives 0.
  if (response.compare(0, 9, "HTTP/1.0 ") != 0) return 0;
  return atoi(response.c_str() + 9);
}

TEST(HttpHost, EveryMalformedShapeGetsOneClearAnswer) {
  Served s = start_served(false);
  ASSERT_NE(s.host.port, 0);
  std::string many;
  // These 150 lines add up to only 1390 bytes, so it is their number that gets the request refused
  // and not the size of the head.
  for (int i = 0; i < 150; i++) many += "X-" + std::to_string(i) + ": v\r\n";
  struct Case {
    const char *name;
    std::string raw;
    int status;
  } cases[] = {
      {"request line over the line limit", "GET /" + std::string(9000, 'u') + " HTTP/1.0\r\n\r\n",
       413},
      {"request line just under it", "GET /" + std::string(8100, 'u') + " HTTP/1.0\r\n\r\n", 413},
      {"header line over the limit", "GET / HTTP/1.0\r\nX: " + std::string(9000, 'x') + "\r\n\r\n",
       413},
      {"too many header lines", "GET /page.htm HTTP/1.0\r\n" + many + "\r\n", 413},
      {"two different lengths",
       "POST /echo/p HTTP/1.0\r\nContent-length: 3\r\nContent-length: 5\r\n\r\nabcde", 400},
      {"the same length twice",
       "POST /echo/p HTTP/1.0\r\nContent-length: 3\r\nContent-length: 3\r\n\r\nabc", 200},
      {"coding and length",
       "POST /echo/p HTTP/1.0\r\nTransfer-Encoding: chunked\r\nContent-length: 3\r\n\r\nabc", 400},
      {"folded line", "GET /page.htm HTTP/1.0\r\nX-A: a\r\n  more\r\n\r\n", 400},
      {"target without a slash", "GET page.htm HTTP/1.0\r\n\r\n", 400},
      {"star for OPTIONS", "OPTIONS * HTTP/1.0\r\n\r\n", 510},
  };
  for (const Case &c : cases) {
    std::string got = raw(s.host.port, c.raw);
    EXPECT_EQ(status_of(got), c.status) << c.name << ": " << got.substr(0, 60);
  }
  // An ordinary request afterwards shows that none of the refusals stopped the host.
  EXPECT_TRUE(has(curl(s.host.port, "/page.htm"), "< HTTP/1.0 200 Ok"));
}

TEST(HttpHost, PathsStayBelowTheDocumentRoot) {
  // Files beside the root whose names begin with the root's name, and a link out of it.
  auto root = std::make_unique<sbxtest::TempRoot>(false);
  std::string www = root->root() + "/www";
  sbxtest::mkdirs(www);
  // The part of a URL up to the .dll is cut off, so /script/x.dll2/leak.txt leaves 2/leak.txt.
  // Appended to a root ending in /www, that would name www2/leak.txt beside the root. In the same
  // way x.dllx.txt leaves x.txt, which would name wwwx.txt.
  sbxtest::mkdirs(root->root() + "/www2");
  root->write("www/in.txt", "inside");
  root->write("wwwx.txt", "beside");
  root->write("www2/leak.txt", "beside");
  root->write("secret.txt", "outside");
  // The link itself lies in the root and only its target is outside, so comparing path names would
  // not reveal it.
  ASSERT_EQ(symlink((root->root() + "/secret.txt").c_str(), (www + "/out.txt").c_str()), 0);
  int port = sbxtest::free_port(false);
  Host h = wbsotest::start_host({"-p", std::to_string(port), "-w", www}, std::move(root));
  ASSERT_EQ(h.port, port);  // -p alone is the port taken
  struct Case {
    const char *target;
    int status;
  } cases[] = {
      {"/in.txt", 200},
      {"/script/x.dll2/leak.txt", 404},
      {"/script/x.dllx.txt", 404},
      {"/out.txt", 404},
      {"/../wwwx.txt", 403},
      {"x.txt", 400},
  };
  for (const Case &c : cases) {
    std::string got = raw(h.port, std::string("GET ") + c.target + " HTTP/1.0\r\n\r\n");
    EXPECT_EQ(status_of(got), c.status) << c.target;
    // The contents are checked whatever the status was, since a leak under an error status would
    // be one too. The word "inside" in the permitted file matches neither marker.
    EXPECT_FALSE(has(got, "beside") || has(got, "outside")) << c.target;
  }
}

TEST(HttpHost, AccessLogWhileRequestLoggingIsOn) {
  Served s = start_served(true);
  ASSERT_NE(s.host.port, 0);
  curl(s.host.port, "/page.htm?a=1");
  curl(s.host.port, "/nothing.htm");
  std::string log = sbxtest::read_file(s.host.wbem() + "/VLTWBSD.LOG");
  // The log keeps the request line as curl sent it, with HTTP/1.1 and the query, although the
  // answers are HTTP/1.0.
  EXPECT_TRUE(has(log, " 200  anonymous:anonymous anonymous GET /page.htm?a=1 HTTP/1.1\r\n"))
      << log;
  EXPECT_TRUE(has(log, " 404  anonymous:anonymous anonymous GET /nothing.htm HTTP/1.1\r\n")) << log;
  EXPECT_EQ(log.substr(0, 9), "0100007F[");
}

}  // namespace
