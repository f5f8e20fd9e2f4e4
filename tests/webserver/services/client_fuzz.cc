// Responses from other servers: the client's status line and header reader and its body cache,
// through a socket pair. Nothing may crash or overrun, the status is a three-digit code, and
// the cache file holds exactly the body bytes counted.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/fixtures.h"
#include "webserver/core/pool.h"
#include "webserver/core/pool_string.h"
#include "webserver/core/server.h"
#include "webserver/services/client.h"

namespace {

using namespace wssvc;

constexpr size_t INPUT_LIMIT = 60000;  // fits a socket pair's buffer, so the write never blocks

// A private root, removed when the target ends.
const std::string &cache_directory() {
  static sbxtest::TempRoot fuzz_root(false);
  return fuzz_root.root();
}

int check(HttpClient *c) {
  if (c->State == CLIENT_STATUS && (c->Status < 100 || c->Status > 999)) std::abort();
  if (c->State == CLIENT_RESPONSE_DONE) {
    if (c->ContentLength < CLIENT_LENGTH_UNKNOWN) std::abort();
    if (c->ContentLength >= 0 && c->BodyReceived > static_cast<uint32_t>(c->ContentLength))
      std::abort();
    if (c->BodyReceived > INPUT_LIMIT) std::abort();
    struct stat st {};
    if (c->BodyReceived > 0 &&
        (stat(c->CacheFileName, &st) != 0 || st.st_size != static_cast<off_t>(c->BodyReceived)))
      std::abort();
  }
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > INPUT_LIMIT) return 0;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  size_t done = 0;
  while (done < size) {
    ssize_t n = send(sv[1], data + done, size - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  shutdown(sv[1], SHUT_WR);

  static wscore::WBSOStartupConfig config = [] {
    wscore::WBSOStartupConfig c{};
    c.Size.set(sizeof c);
    snprintf(c.ConfigBase, sizeof c.ConfigBase, "%s", cache_directory().c_str());
    return c;
  }();
  wscore::WBSOServer server{};
  server.Size = sizeof server;
  server.StartupConfig = &config;
  server.PoolGroup = wscore::POOL_NEW_GROUP;
  server.CacheDirectory = wscore::DuplicatePoolString(&server.PoolRoot, &server.PoolGroup,
                                                      cache_directory().c_str(), "fuzz", __LINE__);
  HttpClient *client = AllocateHttpClient(&server);
  client->Socket = client->SocketCopy = sv[0];
  client->Flags |= CLIENT_NO_COOKIE;  // the jar has a target of its own
  client->Callback = check;
  char name[64];
  snprintf(name, sizeof name, "%s/response.tmp", cache_directory().c_str());
  client->CacheFileName = DuplicateClientText(client, name);
  StartHttpClient(client, "GET", "/", nullptr);
  VltWbsoClientSendRequest(client, nullptr, 0, nullptr);
  if (client->Status < 100 || client->Status > 999) std::abort();
  VltWbsoClientFreeResources(client);
  close(sv[1]);
  wscore::VltWbsoFreePools(server.PoolRoot, "fuzz", __LINE__);
  return 0;
}
