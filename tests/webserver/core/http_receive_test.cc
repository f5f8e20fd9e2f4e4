// Lines, counted elements, posted bodies, limits and refusals of the request reader.
#include "webserver/core/http_receive.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/webserver/core/http_fixture.h"
#include "webserver/core/http_parse.h"
#include "webserver/core/http_request.h"

namespace {

using namespace wscore;
using httptest::HttpFixture;
using httptest::ScopedLimits;

// Reads the elements of raw (sent at once, then the end) until an error; each as text.
std::vector<std::string> elements(const std::string &raw, uint32_t size = 0) {
  HttpFixture f;
  f.send_raw(raw);
  WBSORequest *r = f.req();
  std::vector<std::string> out;
  for (;;) {
    char *e = nullptr;
    uint32_t n = 0;
    // The buffer, its capacity, the bytes received and the read position all live in the request,
    // so each call carries on where the last one stopped. The null first argument means that no
    // request is passed along, and a line over the limit then simply ends the loop with an error.
    if (GetHttpElement(nullptr, &r->Socket, &r->Server->PoolRoot, &r->PoolGroup, &r->ReceiveBuffer,
                       &r->ReceiveCapacity, &r->Received, &r->Http.Position, &e, &n, size) != 0)
      break;
    // A line is shown as its text and the number of bytes it took up. A counted element is built
    // from exactly n bytes, without relying on a terminator.
    out.push_back(size ? std::string(e, n) : std::string(e) + "|" + std::to_string(n));
  }
  return out;
}

TEST(HttpReceive, LineEndsYieldTheSameElement) {
  // The count includes the line end: a with CR LF takes 3 bytes, b with LF takes 2. Only the one
  // CR directly before the LF belongs to the line end, so c CR CR LF keeps a CR in its text and
  // counts 4. A CR in the middle of a line is plain data at this level.
  EXPECT_EQ(elements("a\r\nb\nc\r\r\nd\re\n"),
            (std::vector<std::string>{"a|3", "b|2", "c\r|4", "d\re|4"}));
  // A NUL ends a line too.
  EXPECT_EQ(elements(std::string("ab\0cd\n", 6)), (std::vector<std::string>{"ab|3", "cd|3"}));
  // Bytes after the last line end are no element.
  EXPECT_EQ(elements("x\ntail"), (std::vector<std::string>{"x|2"}));
  // A line past its limit ends the reading, with or without a request.
  EXPECT_EQ(elements("a\n" + std::string(9000, 'l') + "\nb\n"), (std::vector<std::string>{"a|2"}));
}

TEST(HttpReceive, CountedElementsSpanReceivesAndGrowTheBuffer) {
  std::string big(10000, 'q');
  // The alphabet repeats every 26 bytes, which does not divide 3000, so a block that was repeated
  // or stored at the wrong place would not compare equal.
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>('a' + i % 26);
  auto got = elements(big, 3000);
  ASSERT_EQ(got.size(), 3u);  // the last 1000 bytes are not a whole element
  EXPECT_EQ(got[0] + got[1] + got[2], big.substr(0, 9000));
}

TEST(HttpReceive, PostBodyArrivingLaterIsStoredWhole) {
  HttpFixture f;
  std::string body(120000, 'b');
  for (size_t i = 0; i < body.size(); i++) body[i] = static_cast<char>('0' + i % 10);
  std::string head =
      "POST /p HTTP/1.0\r\nContent-length: " + std::to_string(body.size()) + "\r\n\r\n";
  // The second argument of false leaves the sending side open. The head and the first 100 bytes of
  // the body arrive together, and the reader must wait for the rest.
  f.send_raw(head + body.substr(0, 100), false);
  // The parse below blocks until the body is complete, so the remainder has to come from another
  // thread.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    f.send_raw(body.substr(100));
  });
  VltWbsoParseHttp(f.req());
  later.join();
  WBSORequest *r = f.req();
  ASSERT_NE(r->TempFileName, nullptr);
  // The temporary file has to lie in the fixture's cache directory.
  EXPECT_EQ(std::string(r->TempFileName).rfind(f.cache() + "/", 0), 0u);
  EXPECT_EQ(sbxtest::read_file(r->TempFileName), body);
  // Only the first 49152 bytes are held in memory. The file has all 120000, and BodyReceived
  // counts the full number.
  EXPECT_EQ(r->Http.BodyLength, 49152u);
  EXPECT_EQ(std::string(r->Http.Body, r->Http.BodyLength), body.substr(0, 49152));
  EXPECT_EQ(r->Http.BodyReceived, body.size());
  // The file stays open behind the bytes read back.
  ASSERT_GT(r->TempFile, 0);
  // After the read-back the file offset is 49152. The body repeats the digits 0 to 9, so the next
  // three bytes are 234.
  char next[4] = {};
  ASSERT_EQ(read(r->TempFile, next, 3), 3);
  EXPECT_EQ(std::string(next), body.substr(49152, 3));
}

TEST(HttpReceive, BodyBytesBeyondTheLengthAreNotStored) {
  HttpFixture f;
  // The client sends six bytes against a stated length of 3, and both the file and the memory copy
  // stop after abc.
  f.parse("POST /p HTTP/1.0\r\nContent-length: 3\r\n\r\nabcdef");
  EXPECT_EQ(sbxtest::read_file(f.req()->TempFileName), "abc");
  EXPECT_EQ(std::string(f.req()->Http.Body), "abc");
}

TEST(HttpReceive, ABodyThatStopsCominIsGivenUp) {
  HttpLimits l;
  l.body_idle_ms = 100;
  ScopedLimits scoped(l);
  HttpFixture f;
  // The connection stays open after 11 of the 50 bytes, so only the idle limit can end the wait.
  f.send_raw("POST /p HTTP/1.0\r\nContent-length: 50\r\n\r\nonly a part", false);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(VltWbsoParseHttp(f.req()), 0u);
  // The bound is far above the 100 ms limit, so a slow machine does not fail the test while a
  // reader that hangs does.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(f.req()->Http.LastError, ETIMEDOUT);
  // Giving up closes both descriptors and marks them with -1, and the client gets no answer.
  EXPECT_EQ(f.req()->Socket, -1);
  EXPECT_EQ(f.req()->TempFile, -1);
  EXPECT_EQ(f.response(), "");
}

TEST(HttpReceive, AHeadThatNeverEndsIsClosedUnprocessed) {
  HttpLimits l;
  l.head_timeout_ms = 150;
  ScopedLimits scoped(l);
  HttpFixture f;
  // The blank line that ends a head is missing and the connection stays open, so the read can only
  // end through the head timeout.
  f.send_raw("GET / HTTP/1.0\r\nX: 1\r\n", false);
  EXPECT_EQ(VltWbsoParseHttp(f.req()), 0u);
  EXPECT_EQ(f.req()->Http.ProcessingDone, 0u);
  EXPECT_EQ(f.req()->Socket, -1);
  EXPECT_EQ(f.response(), "");
}

// A client that keeps sending a byte now and then, on its own thread, until the reader closes.
class Trickle {
 public:
  Trickle(HttpFixture &f, std::string bytes) : f_(f), bytes_(std::move(bytes)) {
    // The thread is started in the constructor's body, after all members are initialised, because
    // it uses bytes_ and stop_ at once.
    thread_ = std::thread([this] {
      for (size_t i = 0; i < bytes_.size() && !stop_; i++) {
        f_.send_raw(bytes_.substr(i, 1), false);
        // One byte every 20 ms is about 50 bytes a second, which the limits in the test below are
        // chosen around.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  // The flag ends the loop at its next turn and join waits for it. The thread uses the fixture, so
  // a Trickle must be declared after its HttpFixture to be destroyed first.
  ~Trickle() {
    stop_ = true;
    thread_.join();
  }
  // The running thread holds this object's address, so a copy would not be the object it works on.
  Trickle(const Trickle &) = delete;
  Trickle &operator=(const Trickle &) = delete;

 private:
  HttpFixture &f_;
  std::string bytes_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(HttpReceive, TricklingBytesDoNotMoveTheDeadlines) {
  {
    HttpLimits l;
    l.head_timeout_ms = 300;
    ScopedLimits scoped(l);
    HttpFixture f;
    // With 200 of the 300 ms already used up, about 100 ms remain. The upper bound of 250 ms below
    // would be missed if the time ran from the start of the parse. Sending all 224 bytes would
    // take some 4.5 seconds.
    f.req()->AcceptTime = HttpNowMs() - 200;  // the head's time runs from the accept
    Trickle t(f, "GET / HTTP/1.0\r\nX-Long: " + std::string(200, 'x'));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(VltWbsoParseHttp(f.req()), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_EQ(f.req()->Http.ProcessingDone, 0u);
    EXPECT_EQ(f.req()->HeadSince, 0);
  }
  {
    HttpLimits l;
    // The 20 ms between two bytes stay far below this limit, so the idle time alone would let the
    // body through.
    l.body_idle_ms = 200;
    l.min_body_rate = 100;  // 100 bytes at 50 a second would need 2 s: over 200 ms + 1 s
    ScopedLimits scoped(l);
    HttpFixture f;
    f.send_raw("POST /p HTTP/1.0\r\nContent-length: 100\r\n\r\n", false);
    Trickle t(f, std::string(100, 'b'));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(VltWbsoParseHttp(f.req()), 0u);
    auto took = std::chrono::steady_clock::now() - start;
    // The time allowed is 200 ms plus one second for 100 bytes at 100 a second, 1.2 seconds in
    // all. The two bounds leave room around that and still end before the 2 seconds the client
    // needs.
    EXPECT_GT(took, std::chrono::milliseconds(1000));
    EXPECT_LT(took, std::chrono::milliseconds(1800));
    EXPECT_EQ(f.req()->Http.LastError, ETIMEDOUT);
  }
}

TEST(HttpReceive, ClientGoneBeforeTheHeadEndsIsNotProcessed) {
  HttpFixture f;
  // The client's side ends in the middle of the Host line. A head that was cut off is not
  // processed, even though its request line arrived complete.
  EXPECT_EQ(f.parse("GET /echo HTTP/1.0\r\nHost: x"), 0u);
  EXPECT_EQ(f.req()->Http.ProcessingDone, 0u);
  EXPECT_EQ(f.response(), "");
}

// Requests the reader refuses: what the client gets back.
TEST(HttpReceive, RefusedHeadsGetTheirAnswerOrAClose) {
  // Heads over a size limit return RESULT_TOO_LONG and the other refusals 0. The status line is
  // empty where no version was read before the refusal, because such a request gets no bytes at
  // all.
  struct Case {
    const char *name;
    std::string raw;
    const char *status_line;  // "" = closed without a byte
    uint32_t result;
  } cases[] = {
      {"NUL in a header", std::string("GET / HTTP/1.0\r\nX: a\0b\r\n\r\n", 25),
       "HTTP/1.0 400 Bad Request", 0},
      {"bare CR in a header", "GET / HTTP/1.0\r\nX: a\rb\r\n\r\n", "HTTP/1.0 400 Bad Request", 0},
      {"control byte in a header", "GET / HTTP/1.0\r\nX: a\x1b[2J\r\n\r\n",
       "HTTP/1.0 400 Bad Request", 0},
      {"DEL in a header", "GET / HTTP/1.0\r\nX: a\x7f\r\n\r\n", "HTTP/1.0 400 Bad Request", 0},
      {"CR inside the request line", "GET /a\rX: y HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request",
       0},
      {"NUL inside the request line", std::string("GET /a\0 HTTP/1.0\r\n\r\n", 20),
       "HTTP/1.0 400 Bad Request", 0},
      {"line too long", "GET / HTTP/1.0\r\nX: " + std::string(9000, 'x') + "\r\n\r\n",
       "HTTP/1.0 413 Request Uri Too Large", RESULT_TOO_LONG},
      {"head too long",
       "GET / HTTP/1.0\r\n" +
           [] {
             std::string s;
             // The 80 lines come to 80630 bytes. Each line stays well below the line limit that
             // 9000 characters break, so it is the total that is refused.
             for (int i = 0; i < 80; i++)
               s += "X-" + std::to_string(i) + ": " + std::string(1000, 'h') + "\r\n";
             return s;
           }() +
           "\r\n",
       "HTTP/1.0 413 Request Uri Too Large", RESULT_TOO_LONG},
      {"request line too long", "GET /" + std::string(9000, 'u') + " HTTP/1.0\r\n\r\n",
       "HTTP/1.0 413 Request Uri Too Large", RESULT_TOO_LONG},
      {"too long without a method", std::string(9000, 'u') + "\r\n\r\n", "", RESULT_TOO_LONG},
      {"header lines beyond the limit",
       "GET / HTTP/1.0\r\n" +
           [] {
             std::string s;
             // These 101 lines take only 900 bytes, so neither the length of a line nor the size
             // of the head can be the reason for the refusal.
             for (int i = 0; i < 101; i++) s += "X-" + std::to_string(i) + ": v\r\n";
             return s;
           }() +
           "\r\n",
       "HTTP/1.0 413 Request Uri Too Large", RESULT_TOO_LONG},
      {"two different lengths",
       "POST /p HTTP/1.0\r\nContent-length: 3\r\nContent-length: 4\r\n\r\nabcd",
       "HTTP/1.0 400 Bad Request", 0},
      {"two lengths on a GET", "GET /p HTTP/1.0\r\nContent-length: 0\r\nContent-length: 9\r\n\r\n",
       "HTTP/1.0 400 Bad Request", 0},
      {"a coding after a length",
       "POST /p HTTP/1.0\r\nContent-length: 3\r\nTransfer-Encoding: chunked\r\n\r\nabc",
       "HTTP/1.0 400 Bad Request", 0},
      {"a length after a coding",
       "POST /p HTTP/1.0\r\nTransfer-Encoding: chunked\r\nContent-length: 3\r\n\r\nabc",
       "HTTP/1.0 400 Bad Request", 0},
      {"folded header line", "GET / HTTP/1.0\r\nX-A: a\r\n b\r\n\r\n", "HTTP/1.0 400 Bad Request",
       0},
      {"folded with a tab", "GET / HTTP/1.0\r\nX-A: a\r\n\tb\r\n\r\n", "HTTP/1.0 400 Bad Request",
       0},
      {"target without a slash", "GET x.txt HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request", 0},
      {"empty target", "GET  HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request", 0},
      {"star for GET", "GET * HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request", 0},
      {"post longer than allowed", "POST /p HTTP/1.0\r\nContent-length: 99999999999\r\n\r\n",
       "HTTP/1.0 413 Request Uri Too Large", RESULT_TOO_LONG},
      {"post length not a number", "POST /p HTTP/1.0\r\nContent-length: 12abc\r\n\r\n",
       "HTTP/1.0 400 Bad Request", 0},
      {"post length negative", "POST /p HTTP/1.0\r\nContent-length: -5\r\n\r\n",
       "HTTP/1.0 400 Bad Request", 0},
      {"refused without a version", "GET /\r\nX: a\rb\r\n\r\n", "", 0},
  };
  for (const Case &c : cases) {
    HttpFixture f;
    EXPECT_EQ(f.parse(c.raw), c.result) << c.name;
    std::string got = f.response();
    // Only the first line is compared. A response without CR LF is taken whole, which also covers
    // the empty one.
    EXPECT_EQ(got.substr(0, got.find("\r\n") == std::string::npos ? got.size() : got.find("\r\n")),
              c.status_line)
        << c.name;
    // A refused request must not reach processing, and the reader has closed its socket by the
    // time it returns.
    EXPECT_EQ(f.req()->Http.ProcessingDone, 0u) << c.name;
    EXPECT_EQ(f.req()->Socket, -1) << c.name;
  }
}

TEST(HttpReceive, TabsAndHighBytesInHeadersAreAccepted) {
  HttpFixture f;
  // The tab and the two bytes above 0x7f are exempt from the refusal of control bytes, and they
  // arrive in the variable unchanged.
  f.parse("GET / HTTP/1.0\r\nUser-Agent: a\tb \xc3\xa9\r\n\r\n");
  EXPECT_EQ(f.req()->Http.Refusal, REFUSE_NONE);
  EXPECT_EQ(std::string(LookupServerVariable(f.req(), "USER_AGENT")), "a\tb \xc3\xa9");
}

TEST(HttpReceive, UnrecognisedMethodsGoToProcessingRaw) {
  HttpFixture f;
  f.parse("GETX /a HTTP/1.0\r\n\r\n");
  // The reader does not refuse a method it does not know. It records METHOD_NONE and passes the
  // request on with the request line intact, so the answer is left to processing.
  EXPECT_EQ(f.req()->Http.Method, METHOD_NONE);
  EXPECT_EQ(f.req()->Http.ProcessingDone, 1u);
  EXPECT_EQ(std::string(f.req()->Http.RequestLine), "GETX /a HTTP/1.0");
}

TEST(HttpReceive, NoVersionMeansNoProcessingAndNoBytes) {
  HttpFixture f;
  EXPECT_EQ(f.parse("GET /\r\n\r\n"), 0u);
  // The method was still recognised, so it is the missing version alone that keeps the request
  // from being processed.
  EXPECT_EQ(f.req()->Http.Method, METHOD_GET);
  EXPECT_EQ(f.req()->Http.ProcessingDone, 0u);
  EXPECT_EQ(f.response(), "");
}

TEST(HttpReceive, CloseHttpClosesOnce) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int s = sv[0];
  CloseHTTP(&s);
  EXPECT_EQ(s, -1);
  // The first call stored -1 in the variable, and that is what makes the second one harmless.
  // Closing the old number again could hit a descriptor opened in the meantime.
  CloseHTTP(&s);
  EXPECT_EQ(s, -1);
  char b;
  EXPECT_EQ(recv(sv[1], &b, 1, 0), 0);  // the peer sees the end
  close(sv[1]);
}

}  // namespace
