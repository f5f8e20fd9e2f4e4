// Request bytes from outside: the whole reader (lines, limits, posted bodies) and the writer's
// answer, through a socket pair. Nothing may crash or overrun, every answer starts with a
// status line, and the byte-level helpers take the same bytes.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "webserver/core/connection.h"
#include "webserver/core/http_limits.h"
#include "webserver/core/http_receive.h"
#include "webserver/core/http_text.h"
#include "webserver/core/pool.h"
#include "webserver/core/pool_string.h"
#include "webserver/core/server.h"

namespace {

using namespace wscore;

constexpr size_t INPUT_LIMIT = 60000;  // fits a socket pair's buffer, so the write never blocks

const std::string &cache_directory() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/sbx-http-fuzz-XXXXXX";
    const char *d = mkdtemp(tmpl);
    if (!d) std::abort();
    return std::string(d);
  }();
  return dir;
}

void check_answer(int peer) {
  std::string got;
  char buf[8192];
  ssize_t n;
  while ((n = recv(peer, buf, sizeof buf, MSG_DONTWAIT)) > 0)
    got.append(buf, static_cast<size_t>(n));
  if (!got.empty() && got.compare(0, 7, "HTTP/1.") != 0) std::abort();
}

void helpers(const std::string &text) {
  char out[IMS_TEXT_MAX];
  NormalizeIfModifiedSince(text.c_str(), out, sizeof out);
  if (strlen(out) >= sizeof out) std::abort();
  std::string decoded(text.size() + 1, '\0');
  int n = DecodeBase64(text.c_str(), decoded.data(), decoded.size());
  if (n > static_cast<int>(text.size())) std::abort();
  (void)ChooseLanguage(text.c_str(), "ENG");
  (void)FindSubString(text.c_str(), "a", 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > INPUT_LIMIT) size = INPUT_LIMIT;
  static bool once = [] {
    HttpLimits l;
    l.head_timeout_ms = 2000;
    l.body_idle_ms = 2000;
    l.max_post_bytes = 1 << 20;
    SetHttpLimits(l);
    return true;
  }();
  (void)once;
  std::string input(reinterpret_cast<const char *>(data), size);
  helpers(input);

  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  if (size > 0 && send(sv[1], data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) std::abort();
  shutdown(sv[1], SHUT_WR);

  // The registry and the template engine read the start-up record's directories.
  static WBSOStartupConfig config = [] {
    WBSOStartupConfig c{};
    c.Size.set(sizeof c);
    snprintf(c.ConfigBase, sizeof c.ConfigBase, "%s", cache_directory().c_str());
    snprintf(c.ExtensionBase, sizeof c.ExtensionBase, "%s", cache_directory().c_str());
    return c;
  }();
  WBSOServer server{};
  server.StartupConfig = &config;
  server.PoolGroup = POOL_NEW_GROUP;
  server.CacheDirectory = DuplicatePoolString(&server.PoolRoot, &server.PoolGroup,
                                              cache_directory().c_str(), "fuzz", __LINE__);
  snprintf(server.DefaultLanguage, sizeof server.DefaultLanguage, "ENG");
  uint32_t group = POOL_NEW_GROUP;
  auto *req = static_cast<WBSORequest *>(
      VltWbsoCallocMemory(&server.PoolRoot, &group, 1, sizeof(WBSORequest), "fuzz", __LINE__));
  req->PoolGroup = group;
  req->Server = &server;
  req->Socket = sv[0];
  req->AcceptedSocket = sv[0];

  (void)VltWbsoParseHttp(req);
  const HttpRequestFields &h = req->Http;
  // Every request that names a method keeps its line, a refused one included.
  if (h.Method != METHOD_NONE && !h.RequestLine) std::abort();
  if (h.Credentials && strlen(h.Credentials) > input.size()) std::abort();
  if (req->Received > req->ReceiveCapacity) std::abort();
  check_answer(sv[1]);

  if (req->TempFile > 0) close(req->TempFile);
  if (req->TempFileName) unlink(req->TempFileName);
  if (req->Socket >= 0) close(req->Socket);
  close(sv[1]);
  VltWbsoFreePools(server.PoolRoot, "fuzz", __LINE__);
  return 0;
}
