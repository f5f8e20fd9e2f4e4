// A server record and a request record in a private pool root, with the request's socket one
// end of a socket pair: tests write raw request bytes to the other end and read the response.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tests/support/fixtures.h"
#include "webserver/core/connection.h"
#include "webserver/core/http_limits.h"
#include "webserver/core/http_receive.h"
#include "webserver/core/pool.h"
#include "webserver/core/pool_string.h"
#include "webserver/core/server.h"

namespace httptest {

class HttpFixture {
 public:
  HttpFixture() : root_(false) {
    server_ = std::make_unique<wscore::WBSOServer>();
    server_->Size = sizeof(wscore::WBSOServer);
    server_->PoolGroup = wscore::POOL_NEW_GROUP;
    cache_ = root_.root() + "/cache";
    sbxtest::mkdirs(cache_);
    // The server record's texts are pool memory, as the start-up makes them.
    server_->CacheDirectory = wscore::DuplicatePoolString(&server_->PoolRoot, &server_->PoolGroup,
                                                          cache_.c_str(), "test", __LINE__);
    snprintf(server_->DefaultLanguage, sizeof server_->DefaultLanguage, "ENG");
    config_ = std::make_unique<wscore::WBSOStartupConfig>();
    snprintf(config_->ConfigBase, sizeof config_->ConfigBase, "%s", root_.root().c_str());
    server_->StartupConfig = config_.get();
    new_request();
  }
  ~HttpFixture() {
    if (peer_ >= 0) close(peer_);
    if (req_ && req_->Socket >= 0) close(req_->Socket);
    if (req_ && req_->TempFile >= 0) close(req_->TempFile);
    wscore::VltWbsoFreePools(server_->PoolRoot, "test", __LINE__);
  }
  HttpFixture(const HttpFixture &) = delete;
  HttpFixture &operator=(const HttpFixture &) = delete;

  // A fresh request record on a fresh socket pair.
  void new_request() {
    if (peer_ >= 0) close(peer_);
    if (req_ && req_->Socket >= 0) close(req_->Socket);
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    uint32_t group = wscore::POOL_NEW_GROUP;
    req_ = static_cast<wscore::WBSORequest *>(wscore::VltWbsoCallocMemory(
        &server_->PoolRoot, &group, 1, sizeof(wscore::WBSORequest), "test", __LINE__));
    req_->Size = sizeof(wscore::WBSORequest);
    req_->TempFile = -1;
    req_->PoolGroup = group;
    req_->Server = server_.get();
    req_->Socket = sv[0];
    req_->AcceptedSocket = sv[0];
    req_->ClientIp = 0x0100007F;  // 127.0.0.1 in network order
    peer_ = sv[1];
  }

  // Sends raw bytes as the client; with end set the client then stops sending.
  void send_raw(const std::string &bytes, bool end = true) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = send(peer_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (end) shutdown(peer_, SHUT_WR);
  }

  // Sends raw bytes, reads and processes them; the reader's result.
  uint32_t parse(const std::string &bytes) {
    send_raw(bytes);
    return wscore::VltWbsoParseHttp(req_);
  }

  // What the server wrote until it closed (or ms passed).
  std::string response(int ms = 2000) {
    std::string got;
    char buf[4096];
    for (;;) {
      pollfd p{peer_, POLLIN, 0};
      if (poll(&p, 1, ms) <= 0) break;
      ssize_t n = recv(peer_, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

  // Ends the server's side and returns everything it wrote.
  std::string written() {
    if (req_->Socket >= 0) close(req_->Socket);
    req_->Socket = -1;
    return response();
  }

  // The client goes away.
  void close_peer() {
    if (peer_ >= 0) close(peer_);
    peer_ = -1;
  }

  wscore::WBSORequest *req() { return req_; }
  wscore::WBSOServer *server() { return server_.get(); }
  const sbxtest::TempRoot &root() const { return root_; }
  const std::string &cache() const { return cache_; }

 private:
  sbxtest::TempRoot root_;
  std::string cache_;
  std::unique_ptr<wscore::WBSOServer> server_;
  std::unique_ptr<wscore::WBSOStartupConfig> config_;
  wscore::WBSORequest *req_ = nullptr;
  int peer_ = -1;
};

// The response with its Date line's value replaced by "<date>", for exact comparisons.
inline std::string without_date(std::string text) {
  size_t at = text.find("\r\nDate: ");
  if (at == std::string::npos) return text;
  size_t end = text.find("\r\n", at + 2);
  return text.replace(at + 8, end - at - 8, "<date>");
}

// The standard output of a shell command ("" when it could not run).
inline std::string command_output(const std::string &command) {
  std::string out;
  if (FILE *p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Limits for one test, restored afterwards.
class ScopedLimits {
 public:
  explicit ScopedLimits(const wscore::HttpLimits &l) : saved_(wscore::http_limits()) {
    wscore::SetHttpLimits(l);
  }
  ~ScopedLimits() { wscore::SetHttpLimits(saved_); }

 private:
  wscore::HttpLimits saved_;
};

}  // namespace httptest
