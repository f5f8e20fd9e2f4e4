/*
 * Forwards a browser's request to a peer process and checks both what the peer receives and what
 * the browser gets back. The fixture builds a request by hand on one end of a socket pair, and the
 * test reads the other end as the browser would. A scripted server plays the peer and keeps the
 * requests it was sent. Tests change the request first and then forward it. Forwarding closes the
 * request's socket, so a test that forwards twice has to connect a new pair in between.
 */
#include "webserver/services/forward.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/webserver/services/client_fixture.h"
#include "tests/webserver/services/script_server.h"
#include "tests/webserver/services/token_support.h"
#include "webserver/core/connection.h"
#include "webserver/core/pool.h"
#include "webserver/core/pool_string.h"
#include "webserver/services/acl.h"
#include "webserver/services/cookie.h"
#include "webserver/services/extension.h"
#include "webserver/services/token.h"

namespace {

using namespace wssvc;
using wssvctest::header_of;
using wssvctest::request_line;
using wssvctest::ScriptServer;

// Hash of "name:password". The same value goes into the operator's access record and is later
// given as the claimed hash when the forwarded cookie is verified.
const std::string OPERATOR_HASH = wssvctest::md5("operator:opsecret");
// The browser's own session cookie, followed by an unrelated one. The peer must instead find a
// cookie of type TOKEN_FORWARDED when it parses the header.
const std::string BROWSER_COOKIE =
    FormatSessionCookie(0x11223344, 5, 9, 1, std::string(32, 'B')) + "; other=1";

// Holds one request with its browser connection. The request and its strings live in the server's
// pool, while the two socket ends belong to the fixture.
class ForwardTest : public wssvctest::ClientFixture {
 protected:
  ForwardTest() {
    // These four fields reach the peer as the version text "0030070001", in place of the "9" the
    // browser claims below.
    s()->VersionMajor = 3;
    s()->VersionMinor = 7;
    s()->VersionRevision = 0;
    s()->VersionFinal = 1;
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    uint32_t group = wscore::POOL_NEW_GROUP;
    // The call gets the group by address and replaces POOL_NEW_GROUP with the new group's number.
    // That number has to be stored in the request before text() or header() allocate from it.
    req_ = static_cast<wscore::WBSORequest *>(wscore::VltWbsoCallocMemory(
        &s()->PoolRoot, &group, 1, sizeof(wscore::WBSORequest), "test", __LINE__));
    req_->Size = sizeof(wscore::WBSORequest);
    req_->PoolGroup = group;
    // Zeroed memory would leave 0 here, which is a valid descriptor, so "no file" has to be set
    // explicitly.
    req_->TempFile = -1;
    req_->Server = s();
    req_->Socket = sv[0];
    req_->ClientIp = wssvctest::LOOPBACK_IP;
    browser_ = sv[1];
    wscore::HttpRequestFields &h = req_->Http;
    h.Method = wscore::METHOD_GET;
    h.MajorVersion = 1;
    h.RequestLine = text("GET /dummy/echo?x=1 HTTP/1.0");
    req_->Url = text("/dummy/echo");
    // Header values keep the blank that follows the colon on the wire.
    header("Accept", " */*");
    header("Cookie", " " + BROWSER_COOKIE);
    // From here on come headers a browser could forge to pose as another user or process. One name
    // is in lower case, so the filter has to match names without regard to case.
    header("Veltra-WBEM-UserName", " administrator");
    header("veltra-wbem-accountname", " administrator");
    header("File-Redirect", " Denied");
    header("Veltra-HTTPServerVersion", " 9");
  }
  ~ForwardTest() override {
    // forward() closes this end and sets it to -1, so it is closed here only when that has not
    // happened.
    if (req_->Socket >= 0) close(req_->Socket);
    close(browser_);
  }

  char *text(const std::string &t) {
    return wscore::DuplicatePoolString(&s()->PoolRoot, &req_->PoolGroup, t.c_str(), "test",
                                       __LINE__);
  }
  void header(const std::string &name, const std::string &value) {
    auto *h = static_cast<wscore::HttpHeader *>(wscore::VltWbsoCallocMemory(
        &s()->PoolRoot, &req_->PoolGroup, 1, sizeof(wscore::HttpHeader), "test", __LINE__));
    h->Name = text(name);
    h->Value = text(value);
    // Walks to the last link so that headers stay in the order they were added.
    wscore::HttpHeader **tail = &req_->Http.Headers;
    while (*tail) tail = &(*tail)->next;
    *tail = h;
  }
  // Writes an access file with four users and loads it into the server. Tests that skip this call
  // run without the operator's record.
  void users() {
    std::string bytes(ACL_SIGNATURE, ACL_SIGNATURE_SIZE);
    const std::string admin = wssvctest::md5("administrator:secret");
    const char *rows[][3] = {{"anonymous", "anonymous", ""},
                             {"login in progress...", "login in progress...", ""},
                             {"administrator", "administrator", admin.c_str()},
                             {"operator", "operator", OPERATOR_HASH.c_str()}};
    for (const auto &row : rows) {
      AclRecord r{};
      r.Size.set(ACL_RECORD_SIZE);
      snprintf(r.Name, sizeof r.Name, "%s", row[0]);
      snprintf(r.Group, sizeof r.Group, "%s", row[1]);
      snprintf(r.PasswordHash, sizeof r.PasswordHash, "%s", row[2]);
      // The record hash comes last because it is computed from the fields filled in above.
      AclRecordHash(r, r.RecordHash);
      bytes.append(reinterpret_cast<const char *>(&r), sizeof r);
    }
    FILE *f = fopen((base() + "/VLTWBSD.ACL").c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the buffered records to disk, which has to happen before the server reads
    // the file.
    fclose(f);
    VltWbsoReadACL(s());
  }

  // Forwards on a thread of its own while the browser's side is read here.
  std::string forward(uint32_t address, uint16_t port, const ForwardIdentity &who, int *result) {
    // A reply of a megabyte does not fit in the socket's buffer. Forwarding and reading on one
    // thread would block as soon as that buffer filled.
    std::thread t([&] {
      *result = VltWbsoProxy(req_, address, port, who);
      // Closing this end gives the reading loop its end of stream; without it the loop would sit
      // out the full ten seconds of its poll.
      close(req_->Socket);
      req_->Socket = -1;
    });
    std::string got;
    char buf[65536];
    for (;;) {
      pollfd p{browser_, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) break;
      ssize_t n = recv(browser_, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    // After the join, result and the request can be read without racing the forwarding thread.
    t.join();
    return got;
  }

  wscore::WBSORequest *req_ = nullptr;
  int browser_ = -1;
};

TEST_F(ForwardTest, TheReplyComesBackWholeAndOnlyOurForwardingHeadersTravel) {
  users();
  std::string body(1 << 20, '\0');
  // The pattern repeats every 251 bytes (0, 131, 11, ...). As 251 does not divide the usual block
  // sizes, a lost or doubled block shows: 4096 missing bytes shift the pattern by 80 places.
  for (size_t i = 0; i < body.size(); i++) body[i] = static_cast<char>(i * 131 % 251);
  ScriptServer peer([&](const std::string &) {
    return "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  });
  int result = -1;
  std::string got = forward(wssvctest::LOOPBACK_IP, peer.port(), {"operator", 9, nullptr}, &result);
  EXPECT_EQ(result, FORWARD_DONE);
  std::string head =
      "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-length: " +
      std::to_string(body.size()) + "\r\n\r\n";
  // The size is asserted first, so the comparisons below work on a reply of the right length.
  ASSERT_EQ(got.size(), head.size() + body.size());
  EXPECT_EQ(got.substr(0, head.size()), head);
  // Comparing to a bool keeps a failure from printing a megabyte of binary data.
  EXPECT_TRUE(got.compare(head.size(), std::string::npos, body) == 0) << "byte for byte";

  ASSERT_EQ(peer.requests().size(), 1u);
  std::string sent = peer.requests()[0];
  EXPECT_EQ(request_line(sent), "GET /dummy/echo?x=1 HTTP/1.0");
  EXPECT_EQ(header_of(sent, "Accept"), "*/*");
  EXPECT_EQ(header_of(sent, "Veltra-WBEM-UserName"), "operator");
  // The whole request is searched, so the forged user name may not survive in any header.
  EXPECT_EQ(sent.find("administrator"), std::string::npos);
  EXPECT_EQ(sent.find("veltra-wbem-accountname"), std::string::npos);
  EXPECT_EQ(header_of(sent, "File-Redirect"), "Allowed");
  EXPECT_EQ(header_of(sent, "Veltra-HTTPServerVersion"), "0030070001");
  EXPECT_EQ(sent.find("Denied"), std::string::npos);

  // The peer accepts the forwarded cookie for the user it names, with that user's hash.
  std::string cookie = header_of(sent, "Cookie");
  SessionCookie c{};
  ASSERT_TRUE(ParseSessionCookie(cookie, &c));
  EXPECT_EQ(c.TokenType, TOKEN_FORWARDED);
  TokenArguments a{};
  a.Received = c.Token;
  a.CookieText = c.Text;
  a.ClaimedHash = OPERATOR_HASH.c_str();
  EXPECT_EQ(AcceptSecurityToken(TOKEN_FORWARDED, a), 1);
  // The right cookie with another user's hash must fail, which shows that the token is bound to
  // the hash and not just to the cookie text.
  std::string other = wssvctest::md5("administrator:x");
  a.ClaimedHash = other.c_str();
  EXPECT_EQ(AcceptSecurityToken(TOKEN_FORWARDED, a), 0);
}

TEST_F(ForwardTest, AnUnknownOrMissingUserTravelsAsAnonymousWithTheZeroProof) {
  ScriptServer peer([](const std::string &) { return std::string("HTTP/1.0 204 No\r\n\r\n"); });
  // The cast gives both list elements the type const char*; a bare nullptr beside a string would
  // not let the list's type be deduced.
  for (const char *user : {static_cast<const char *>(nullptr), "ghost"}) {
    int result = -1;
    std::string got = forward(wssvctest::LOOPBACK_IP, peer.port(), {user, 9, nullptr}, &result);
    EXPECT_EQ(got.rfind("HTTP/1.0 204 No\r\n", 0), 0u) << got;
    int sv[2];
    // The forward just made closed the request's end, so each round leaves a new pair for the next
    // one, and the destructor closes the last.
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    close(browser_);
    req_->Socket = sv[0];
    browser_ = sv[1];
  }
  for (const std::string &sent : peer.requests()) {
    EXPECT_EQ(header_of(sent, "Veltra-WBEM-UserName"), "anonymous");
    std::string cookie = header_of(sent, "Cookie");
    SessionCookie c{};
    ASSERT_TRUE(ParseSessionCookie(cookie, &c));
    // ClaimedHash stays null here, and the token is still accepted, unlike the operator's, which
    // is checked with a real hash.
    TokenArguments a{};
    a.Received = c.Token;
    a.CookieText = c.Text;
    EXPECT_EQ(AcceptSecurityToken(TOKEN_FORWARDED, a), 1) << "proven with the zero hash";
  }
}

TEST_F(ForwardTest, APostCarriesItsBody) {
  req_->Http.Method = wscore::METHOD_POST;
  req_->Http.RequestLine = text("POST /dummy/form HTTP/1.0");
  req_->Http.Body = text("a=1&b=2");
  // Counts the characters of "a=1&b=2" and has to agree with the Content-Length header added
  // below.
  req_->Http.BodyLength = 7;
  header("Content-Length", " 7");
  ScriptServer peer([](const std::string &) { return std::string("HTTP/1.0 200 OK\r\n\r\nok"); });
  int result = -1;
  forward(wssvctest::LOOPBACK_IP, peer.port(), {nullptr, 1, nullptr}, &result);
  ASSERT_EQ(peer.requests().size(), 1u);
  std::string sent = peer.requests()[0];
  EXPECT_EQ(request_line(sent), "POST /dummy/form HTTP/1.0");
  EXPECT_EQ(sent.substr(sent.find("\r\n\r\n") + 4), "a=1&b=2");
}

TEST_F(ForwardTest, ADeadPeerGives503AndThisServerItselfIsNeverAsked) {
  int port = sbxtest::free_port(false);
  int result = -1;
  // Markup in the path shows whether the error page escapes it.
  req_->Url = text("/dummy/<b>echo");
  std::string got =
      forward(wssvctest::LOOPBACK_IP, static_cast<uint16_t>(port), {nullptr, 1, nullptr}, &result);
  // An unreachable peer still counts as done, since the browser has received its answer, the 503
  // page.
  EXPECT_EQ(result, FORWARD_DONE);
  EXPECT_EQ(got.rfind("HTTP/1.0 503", 0), 0u) << got;
  // The page shows the request's response text through its Response tag.
  ASSERT_NE(req_->Http.ResponseText, nullptr);
  std::string message = req_->Http.ResponseText;
  EXPECT_NE(message.find("is not responding."), std::string::npos) << message;
  EXPECT_NE(message.find("<B>/dummy/&lt;b&gt;echo</B>"), std::string::npos)
      << "the path is shown as text: " << message;

  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
  close(browser_);
  req_->Socket = sv[0];
  browser_ = sv[1];
  ScriptServer me([](const std::string &) { return std::string("HTTP/1.0 200 OK\r\n\r\n"); });
  // The server now has the very address and port it is told to forward to. The script server
  // listens there only to reveal a connection that should not be made.
  s()->Port = me.port();
  got = forward(wssvctest::LOOPBACK_IP, me.port(), {nullptr, 1, nullptr}, &result);
  // FORWARD_LOCAL leaves the answer to the caller, so nothing may have been written to the
  // browser.
  EXPECT_EQ(result, FORWARD_LOCAL);
  EXPECT_EQ(got, "");
  EXPECT_TRUE(me.requests().empty());
}

// The record holds address and port as text. The result is 1 when they name another process, and 0
// when the port is this server's own 2301 or the "-1" of a removed process.
TEST_F(ForwardTest, TheExtensionRecordNamesTheProcess) {
  WBSOIsapiReference ext{};
  snprintf(ext.HostInetAddress, sizeof ext.HostInetAddress, "127.0.0.1");
  snprintf(ext.HostInetPort, sizeof ext.HostInetPort, "49401");
  uint32_t address = 0;
  uint16_t port = 0;
  s()->Port = 2301;
  EXPECT_EQ(VltWbsoClientCheckRedirect(s(), &ext, &address, &port), 1);
  EXPECT_EQ(address, wssvctest::LOOPBACK_IP);
  EXPECT_EQ(port, 49401);
  snprintf(ext.HostInetPort, sizeof ext.HostInetPort, "2301");
  EXPECT_EQ(VltWbsoClientCheckRedirect(s(), &ext, &address, &port), 0);
  snprintf(ext.HostInetPort, sizeof ext.HostInetPort, "-1");
  EXPECT_EQ(VltWbsoClientCheckRedirect(s(), &ext, &address, &port), 0) << "a removed process";
}

}  // namespace
