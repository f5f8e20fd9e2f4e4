// Exact response bytes for raw requests, and the writer's pieces.
#include "webserver/core/http_response.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <utility>

#include "tests/webserver/core/http_fixture.h"
#include "tools/wbsohost/docroot.h"
#include "webserver/core/accesslog.h"
#include "webserver/core/dispatch.h"
#include "webserver/core/http_request.h"
#include "webserver/core/http_send.h"
#include "webserver/core/http_status.h"
#include "webserver/core/sections.h"
#include "webserver/core/user_options.h"

namespace {

using namespace wscore;
using httptest::HttpFixture;
using httptest::without_date;

// The date changes from run to run, so without_date puts a fixed marker in its place and the rest
// can be compared byte for byte.
const std::string HEAD_LINES = "Date: <date>\r\nServer: VeltraHTTPServer/2.1\r\n";

// A fixture whose files below www/ are served for URLs without an extension.
struct Served : HttpFixture {
  Served() {
    www = root().root() + "/www";
    sbxtest::mkdirs(www);
    // The document root is set through a global call and not held in the fixture, so the
    // destructor has to take it back or the next test would inherit it.
    wbsohost::set_document_root(www.c_str());
    wbsohost::register_files(server());
  }
  ~Served() { wbsohost::set_document_root(""); }
  void file(const std::string &name, const std::string &content) {
    root().write("www/" + name, content);
  }
  std::string www;
};

// The default page as the template engine sends it with no tag rows: argument, translation and
// end tags produce nothing; translated names keep their default texts.
// The default page as a request of the test server renders it: its system tags filled for a
// request without a user, a host entity or a version, every other tag gone.
std::string rendered_default_page(const std::string &status, const std::string &phrase,
                                  const std::string &url) {
  const std::pair<const char *, std::string> values[] = {
      {"<!.StringHttpRequest=StatusCode>", status},
      {"<!.StringHttpRequest=StatusPhrase>", phrase},
      {"<!.StringHttpRequest=UserId>", "0000"},
      {"<!.StringHttpRequest=Url>", url},
      {"<!.StringWorkingSet=HTTPServerVersion>", "0.0.0 (Pre-Release)"},
      {"<!.ObjectIpAddresses>",
       "function ObjectNetworkIpAddress(\r\nAddress)\r\n{\r\nthis.Address = Address;\r\n}\r\n"
       "NetworkIpAddresses = new Array();\r\nvar NetworkIpAddressCount = 0;\r\n"},
  };
  std::string page = DefaultResponsePage();
  // Every occurrence of a tag is replaced. The search starts from the front each time, so it ends
  // only because no value contains the tag it stands for.
  for (const auto &[tag, value] : values)
    for (size_t at; (at = page.find(tag)) != std::string::npos;)
      page.replace(at, strlen(tag), value);
  // The remaining tags are removed last, as doing it first would also delete the ones to be
  // filled. The pattern does not cross a line end or another angle bracket, so ordinary markup
  // such as <p> stays.
  return std::regex_replace(page, std::regex("<![./=][^<>\r\n]*>"), "");
}

std::string default_length_line(const std::string &status, const std::string &phrase,
                                const std::string &url) {
  // The length is taken from the same rendering the body is compared with, so a change to the
  // default page needs no new numbers here.
  return "Content-length: " + std::to_string(rendered_default_page(status, phrase, url).size()) +
         "\r\n";
}

std::string last_modified_of(const std::string &path) {
  struct stat st {};
  stat(path.c_str(), &st);
  struct tm t {};
  // HTTP dates are in GMT, so the time is broken down with gmtime_r. The server's own formatter
  // then writes it, which makes the result comparable as text.
  gmtime_r(&st.st_mtime, &t);
  char buf[HTTP_DATE_MAX];
  return FormatHttpDate(&t, buf, sizeof buf);
}

// HEAD is told the length of the page it does not get, PUT and OPTIONS get neither length nor
// page, and M-GET gets both.
TEST(HttpResponse, MethodsWithoutABodyAndThe405Page) {
  struct Case {
    const char *raw;
    std::string expected;
  } cases[] = {
      {"HEAD /missing HTTP/1.0\r\n\r\n",
       "HTTP/1.0 405 Method Not Allowed\r\n" + HEAD_LINES + "Content-type: text/html\r\n" +
           default_length_line("405", "Method Not Allowed", "/missing") + "\r\n"},
      // No Content-length for a body that does not follow.
      {"PUT /x HTTP/1.0\r\n\r\n",
       "HTTP/1.0 405 Method Not Allowed\r\n" + HEAD_LINES + "Content-type: text/html\r\n\r\n"},
      {"OPTIONS * HTTP/1.0\r\n\r\n",
       "HTTP/1.0 510 Not Extended\r\n" + HEAD_LINES + "Content-type: text/html\r\n\r\n"},
      {"M-GET /x HTTP/1.1\r\n\r\n", "HTTP/1.0 510 Not Extended\r\n" + HEAD_LINES +
                                        "Content-type: text/html\r\n" +
                                        default_length_line("510", "Not Extended", "/x") + "\r\n" +
                                        rendered_default_page("510", "Not Extended", "/x")},
  };
  for (const Case &c : cases) {
    Served f;
    f.parse(c.raw);
    EXPECT_EQ(without_date(f.response()), c.expected) << c.raw;
  }
}

TEST(HttpResponse, MissingFileGetsTheDefaultPageAsBody) {
  Served f;
  f.parse("GET /missing.htm HTTP/1.0\r\n\r\n");
  std::string got = without_date(f.response());
  std::string head = "HTTP/1.0 404 Not Found\r\n" + HEAD_LINES + "Content-type: text/html\r\n" +
                     default_length_line("404", "Not Found", "/missing.htm") + "\r\n";
  // The head is asserted first, because the substr for the body below relies on the response being
  // at least that long.
  ASSERT_EQ(got.substr(0, head.size()), head);
  EXPECT_EQ(got.substr(head.size()), rendered_default_page("404", "Not Found", "/missing.htm"));
  // The form and its page were temporary; the form lock is free again.
  for (const auto &e : std::filesystem::recursive_directory_iterator(f.cache()))
    EXPECT_FALSE(e.is_regular_file()) << e.path();
  EXPECT_EQ(f.req()->Http.FormLock, 0u);
  OSCriticalSection(CS_FORM, "test", __LINE__);
  OSEndCriticalSection(CS_FORM, "test", __LINE__);
}

TEST(HttpResponse, GifFileThenNotModified) {
  Served f;
  // The length of 10 keeps the NUL behind GIF89a. With NUL and other control bytes in the file, a
  // body sent as a C string would arrive cut short.
  std::string gif = std::string("GIF89a\0\1\2\3", 10) + std::string(5000, '\x7f');
  f.file("logo.gif", gif);
  // The file has to be older than the current second, or the response would lack the Last-modified
  // line this test depends on.
  sbxtest::make_old(f.www + "/logo.gif");
  std::string lm = last_modified_of(f.www + "/logo.gif");
  f.parse("GET /logo.gif HTTP/1.0\r\n\r\n");
  std::string expected =
      "HTTP/1.0 200 Ok\r\n" + HEAD_LINES +
      "Content-type: image/gif\r\nContent-length: " + std::to_string(gif.size()) +
      "\r\nLast-modified: " + lm + "\r\n\r\n" + gif;
  EXPECT_EQ(without_date(f.response()), expected);

  struct Case {
    std::string since;
    bool not_modified;
  } cases[] = {
      {lm, true},
      {[&] {
         // The date is compared without regard to case, so the lower-cased text must still give a
         // 304.
         std::string lower = lm;
         for (char &c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
         return lower;
       }(),
       true},
      {lm + "; length=5010", false},  // only the whole text matches
      {"Sat, 01 Jan 2000 00:00:00 GMT", false},
  };
  for (const Case &c : cases) {
    // The first request is used up, so the fixture needs a new one before it can parse again.
    f.new_request();
    f.parse("GET /logo.gif HTTP/1.0\r\nIf-Modified-Since: " + c.since + "\r\n\r\n");
    std::string got = without_date(f.response());
    // A 304 keeps the Content-type line but has no length, no date of the file and no body.
    if (c.not_modified)
      EXPECT_EQ(got,
                "HTTP/1.0 304 Not Modified\r\n" + HEAD_LINES + "Content-type: image/gif\r\n\r\n")
          << c.since;
    else
      EXPECT_EQ(got, expected) << c.since;
  }
}

// A file changed within the current second may change again under the same date: it is sent
// without one, and a copy the browser holds of that date is never confirmed.
TEST(HttpResponse, AFileChangedThisSecondHasNoDateToAskWith) {
  Served f;
  f.file("new.gif", "GIF89a");
  std::string path = f.www + "/new.gif";
  // Dated a minute ahead: still "this second or later" when the request runs a second on.
  std::filesystem::last_write_time(
      path, std::filesystem::last_write_time(path) + std::chrono::minutes(1));
  std::string lm = last_modified_of(path);
  // The complete response is spelled out here, so a Last-modified line would break the comparison.
  const std::string whole = "HTTP/1.0 200 Ok\r\n" + HEAD_LINES +
                            "Content-type: image/gif\r\nContent-length: 6\r\n\r\nGIF89a";
  f.parse("GET /new.gif HTTP/1.0\r\n\r\n");
  EXPECT_EQ(without_date(f.response()), whole);
  f.new_request();
  // The date sent is exactly the file's own, which gives a 304 for an older file. Here the whole
  // file has to come again.
  f.parse("GET /new.gif HTTP/1.0\r\nIf-Modified-Since: " + lm + "\r\n\r\n");
  EXPECT_EQ(without_date(f.response()), whole);
}

TEST(HttpResponse, TextFilesAndDefaultDocuments) {
  Served f;
  f.file("dir/index.htm", "<p>index</p>");
  f.file("a.txt", "plain");
  // A URL that ends in a slash is answered with the index.htm of that directory, 12 bytes here.
  f.parse("GET /dir/ HTTP/1.0\r\n\r\n");
  std::string got = without_date(f.response());
  EXPECT_NE(got.find("Content-type: text/html\r\nContent-length: 12\r\n"), std::string::npos)
      << got;
  EXPECT_EQ(got.substr(got.size() - 12), "<p>index</p>");
  f.new_request();
  f.parse("GET /a.txt HTTP/1.0\r\n\r\n");
  got = f.response();
  EXPECT_NE(got.find("Content-type: text/plain\r\nContent-length: 5\r\n"), std::string::npos);
  f.new_request();
  // The path would lead back to a file that exists below the root. It is still refused with 403,
  // as the dots are not resolved first.
  f.parse("GET /x/../a.txt HTTP/1.0\r\n\r\n");
  EXPECT_EQ(f.response().substr(0, 24), "HTTP/1.0 403 Forbidden\r\n");
}

TEST(HttpResponse, UnreadableOrDirectoryFilesAreNotPromised) {
  Served f;
  // A directory whose name looks like a page must give 404 and not a 200 that announces a body.
  sbxtest::mkdirs(f.www + "/sub.htm");
  f.parse("GET /sub.htm HTTP/1.0\r\n\r\n");
  EXPECT_EQ(f.response().substr(0, 24), "HTTP/1.0 404 Not Found\r\n");
}

// A code without a phrase of its own gets a text made from its class and number: 415 falls under
// Client Error and 999 under Reserved.
TEST(HttpResponse, StatusLinesOfCodesInAndOutsideTheTable) {
  struct Case {
    int code;
    const char *line;
  } cases[] = {
      {413, "HTTP/1.0 413 Request Uri Too Large\r\n"},
      {415, "HTTP/1.0 415 Status Code Class, Client Error, Code 415\r\n"},
      {999, "HTTP/1.0 999 Status Code Class, Reserved, Code 999\r\n"},
      {200, "HTTP/1.0 200 Ok\r\n"},
  };
  for (const Case &c : cases) {
    HttpFixture f;
    EXPECT_EQ(SendHttpStatus(f.req(), c.code), 1);
    // The socket is closed here so that the client side sees the end, and set to -1 so that the
    // closed number is not used again.
    close(f.req()->Socket);
    f.req()->Socket = -1;
    EXPECT_EQ(f.response(), c.line);
    // Any status here but 200 also leaves a response buffer behind.
    EXPECT_EQ(f.req()->Http.ResponseBuffer != nullptr, c.code != 200) << c.code;
  }
  // Extensions that take the extension methods answer with the request's minor version.
  HttpFixture f;
  // With the extended-methods flag the answer takes over the request's minor version, giving
  // HTTP/1.1. The cases above set no flag and answer with HTTP/1.0.
  f.req()->Http.MinorVersion = 1;
  f.req()->Http.ExtensionFlags = EXTENSION_EXTENDED_METHODS;
  SendHttpStatus(f.req(), 200);
  EXPECT_EQ(f.written(), "HTTP/1.1 200 Ok\r\n");
}

TEST(HttpResponse, HeaderBlockOf401CookiesAndExtraHeaders) {
  HttpFixture f;
  WBSORequest *r = f.req();
  r->Http.Method = METHOD_GET;
  r->Http.MajorVersion = 1;
  r->Http.Status = 401;
  r->Http.SetCookie = const_cast<char *>("Veltra-WBSD=1; path=/");
  HttpHeader extra{nullptr, const_cast<char *>("X-One"), const_cast<char *>("1")};
  // The list runs from half to extra. A header without a value is left out, and the one behind it
  // must still be sent.
  HttpHeader half{&extra, const_cast<char *>("X-Half"), nullptr};
  r->Http.ResponseHeaders = &half;
  EXPECT_EQ(SendHttpHeaders(r), 1);
  // The WWW-Authenticate line belongs to the 401 and comes directly after the status line. The
  // cookie and the extra headers follow the fixed lines.
  EXPECT_EQ(without_date(f.written()),
            "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"VeltraWBSDRealm\"\r\n" +
                HEAD_LINES + "Set-Cookie: Veltra-WBSD=1; path=/\r\nX-One: 1\r\n\r\n");
  ReleaseResponseResources(r);
}

TEST(HttpResponse, NothingForARequestWithoutHttp1) {
  HttpFixture f;
  // Only the status is set. The major version was not, so the writer returns 0 and sends nothing.
  f.req()->Http.Status = 200;
  EXPECT_EQ(SendDefaultResponse(f.req()), 0);
  EXPECT_EQ(f.written(), "");
}

TEST(HttpResponse, BinaryBufferIsNotSent) {
  HttpFixture f;
  WBSORequest *r = f.req();
  r->Http.Method = METHOD_GET;
  r->Http.ResponseBuffer = const_cast<char *>("abc");
  r->Http.TransferMode = TRANSFER_BINARY;
  // A response buffer goes out only in text mode. The single abc at the end shows that the binary
  // attempt left no bytes behind.
  EXPECT_EQ(SendHttpContent(r), 0);
  r->Http.TransferMode = TRANSFER_TEXT;
  EXPECT_EQ(SendHttpContent(r), 1);
  EXPECT_EQ(f.written(), "abc");
}

TEST(HttpResponse, TemplateBuffersBecomeFormFilesWithSafeNames) {
  // The form name becomes part of a file name, so it is used only when it is short, made of plain
  // characters and at the very start of the buffer. With ../x, an over-long name, an empty one or
  // a tag that comes later, the file gets a unique name.
  struct Case {
    std::string buffer;
    const char *form;  // "" = a unique name
  } cases[] = {
      {"<!.DOCFORM=abc_9>rest", "abc_9"}, {"<!.DOCFORM=../x>rest", ""},
      {"<!.DOCFORM=toolongname>", ""},    {"<!.DOCFORM=>", ""},
      {"text <!.DOCFORM=late>", ""},
  };
  for (const Case &c : cases) {
    HttpFixture f;
    WBSORequest *r = f.req();
    r->Http.ResponseBuffer = DuplicatePoolString(&f.server()->PoolRoot, &r->PoolGroup,
                                                 c.buffer.c_str(), "test", __LINE__);
    r->Http.TransferMode = TRANSFER_TEXT;
    r->Http.Status = 200;
    SendHttpForm(r);
    std::string file = r->Http.ResponseFile;
    // Whatever the buffer asked for, the file has to be in this directory below the cache.
    std::string dir = f.cache() + "/USER0000/";
    ASSERT_EQ(file.rfind(dir, 0), 0u) << c.buffer;
    std::string base = file.substr(file.rfind('/') + 1);
    // Each render writes a page of its own: the form's name (or a unique id), a unique id.
    if (*c.form)
      EXPECT_EQ(base.rfind(std::string(c.form) + ".", 0), 0u) << base;
    else
      EXPECT_EQ(base.size(), 25u) << base;
    // The same pattern as for the default page removes the form tag itself, so
    // "<!.DOCFORM=abc_9>rest" becomes "rest" with a length of 4.
    std::string page = std::regex_replace(c.buffer, std::regex("<![./=][^<>\r\n]*>"), "");
    EXPECT_EQ(sbxtest::read_file(file), page);
    EXPECT_EQ(r->Http.ResponseLength, static_cast<int32_t>(page.size()));
    // The form lock is held only for a form with an accepted name. A unique name goes without it.
    EXPECT_EQ(r->Http.FormLock, *c.form ? 1u : 0u);
    ReleaseResponseResources(r);
    // Releasing the response also deletes the page it was sent from.
    EXPECT_FALSE(sbxtest::file_exists(file));
  }
}

TEST(HttpResponse, LineWriterAllowsOnlyItsConversions) {
  HttpFixture f;
  int *s = &f.req()->Socket;
  // The writer adds the CR LF itself, and %3d pads 7 to three places.
  EXPECT_EQ(VltWbsoSendHttpString(s, "A %s B %d C %3d", "x", 42, 7), 1);
  // A format with an unsupported conversion is refused as a whole. The text "bad " does not appear
  // in the output checked below.
  EXPECT_EQ(VltWbsoSendHttpString(s, "bad %x", 1), 0);
  EXPECT_EQ(VltWbsoSendHttpString(s, nullptr), 0);
  EXPECT_EQ(VltWbsoSendHttpString(s, "100%"), 0);
  // The line has a length limit too: 490 characters and one number are already refused, not cut
  // off.
  EXPECT_EQ(VltWbsoSendHttpString(s, (std::string(490, 'z') + "%d").c_str(), 1), 0);
  EXPECT_EQ(VltWbsoSendHttpString(s, "%s", "end"), 1);
  EXPECT_EQ(f.written(), "A x B 42 C   7\r\nend\r\n");
  EXPECT_EQ(VltWbsoSendHttp(s, "x", 1, nullptr), 1);  // closed
  // Sending no bytes succeeds even on the closed socket.
  EXPECT_EQ(VltWbsoSendHttp(s, "x", 0, nullptr), 0);
}

// The handler does nothing but has to exist. The default action of SIGUSR1 would end the process,
// and an ignored signal would not interrupt a system call.
extern "C" void on_usr1(int) {}

TEST(HttpResponse, SendsSurviveSignalsAndSlowReaders) {
  struct sigaction sa {};
  sa.sa_handler = on_usr1;  // no SA_RESTART: every signal interrupts the send
  sigaction(SIGUSR1, &sa, nullptr);
  HttpFixture f;
  int *s = &f.req()->Socket;
  // Four mebibytes are meant to exceed what the socket buffers hold, so the send must block and
  // carry on many times over.
  std::string big(4 << 20, 's');
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>(i * 7);
  std::atomic<bool> done{false};
  // The signals are aimed at the thread that sends, as one sent to the whole process could be
  // delivered to another thread.
  pthread_t sender = pthread_self();
  std::thread noise([&] {
    while (!done) {
      pthread_kill(sender, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::string got;
  // The reader has to run beside the send, which would otherwise wait for good once the buffers
  // are full.
  std::thread reader([&] { got = f.response(); });
  size_t sent = 0;
  // Success is 0, and sent holds the total over all the partial sends.
  EXPECT_EQ(VltWbsoSendHttp(s, big.data(), big.size(), &sent), 0);
  done = true;
  noise.join();
  EXPECT_EQ(sent, big.size());
  // The reader returns only when it sees the end of the stream, so the socket is closed before the
  // join.
  close(*s);
  *s = -1;
  reader.join();
  EXPECT_EQ(got.size(), big.size());
  // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of data.
  EXPECT_TRUE(got == big);
  // The default action comes back only after the noise thread has been joined, since a late signal
  // would then end the process.
  signal(SIGUSR1, SIG_DFL);
}

TEST(HttpResponse, SendToAPeerThatLeftClosesTheSocket) {
  HttpFixture f;
  f.close_peer();
  int *s = &f.req()->Socket;
  // A peer that has gone shows up as the returned error number and not as a signal. The writer
  // closes the socket and stores -1, so the next line is refused with 0.
  EXPECT_EQ(VltWbsoSendHttp(s, "data", 4, nullptr), EPIPE);
  EXPECT_EQ(*s, -1);
  EXPECT_EQ(VltWbsoSendHttpString(s, "more"), 0);
}

TEST(HttpResponse, AccessLogLinesWhileRequestLoggingIsOn) {
  Served f;
  f.server()->Flags |= OPT_REQUEST_LOGGING_ON;
  // The accepted socket number is printed in three places, giving [  7] in the log line.
  f.req()->AcceptedSocket = 7;
  f.parse("GET /nothing.htm?q=1 HTTP/1.0\r\n\r\n");
  f.response();
  std::string log = sbxtest::read_file(f.root().root() + "/VLTWBSD.LOG");
  // This request has neither an extension name nor a user or groups. Their places stay empty while
  // the separators remain, hence the bare colon between blanks.
  EXPECT_EQ(log, "0100007F[  7] 404  :  GET /nothing.htm?q=1 HTTP/1.0\r\n");

  f.server()->Flags &= ~OPT_REQUEST_LOGGING_ON;
  f.new_request();
  f.parse("GET /nothing.htm HTTP/1.0\r\n\r\n");
  // The log must still be what it was before, so clearing the flag takes effect with the next
  // request.
  EXPECT_EQ(sbxtest::read_file(f.root().root() + "/VLTWBSD.LOG"), log);

  WBSORequest r{};
  r.ClientIp = 0x0302010A;  // 10.1.2.3
  r.AcceptedSocket = 12;
  r.Http.ExtensionName = "/echo";
  r.Http.SessionUser = "admin";
  r.Http.SessionGroup = "administrator";
  r.Http.AccessGroup = "agents";
  // The escape character comes out as a dot in the log line, so a request line cannot carry
  // terminal control sequences into the log.
  r.Http.RequestLine = const_cast<char *>("FOO \x1b[1m");
  EXPECT_EQ(FormatAccessLogLine(&r, 200),
            "0302010A[ 12] 200 /echo admin:administrator agents FOO .[1m\r\n");
}

}  // namespace
