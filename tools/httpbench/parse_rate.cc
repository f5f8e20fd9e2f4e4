// httpbench_parse - requests per second of the request reader and the response writer alone:
// one thread reads a small GET from a socket pair, serves a small file and closes, over and
// over, without the listener, the connection threads or TCP.
//
// SYNOPSIS
//   httpbench_parse [requests]
//
// Prints the rate and the time per request; exit status 0.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/wbsohost/docroot.h"
#include "webserver/core/connection.h"
#include "webserver/core/http_receive.h"
#include "webserver/core/pool.h"
#include "webserver/core/pool_string.h"
#include "webserver/core/server.h"

int main(int argc, char **argv) {
  using namespace wscore;
  long requests = argc > 1 ? atol(argv[1]) : 20000;
  char dir[] = "/tmp/sbx-httpbench-parse-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string file = std::string(dir) + "/small.htm";
  if (FILE *f = fopen(file.c_str(), "w")) {
    for (int i = 0; i < 1024; i++) fputc('x', f);
    fclose(f);
  }
  wbsohost::set_document_root(dir);
  WBSOServer server{};
  server.Size = sizeof server;
  server.PoolGroup = POOL_NEW_GROUP;
  server.CacheDirectory =
      DuplicatePoolString(&server.PoolRoot, &server.PoolGroup, dir, "bench", __LINE__);
  WBSOStartupConfig config{};
  server.StartupConfig = &config;
  if (!wbsohost::register_files(&server)) return 1;
  const std::string get =
      "GET /small.htm HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: bench\r\nAccept: */*\r\n\r\n";
  char sink[8192];
  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < requests; i++) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 1;
    if (send(sv[1], get.data(), get.size(), 0) != static_cast<ssize_t>(get.size())) return 1;
    uint32_t group = POOL_NEW_GROUP;
    auto *req = static_cast<WBSORequest *>(
        VltWbsoCallocMemory(&server.PoolRoot, &group, 1, sizeof(WBSORequest), "bench", __LINE__));
    req->PoolGroup = group;
    req->Server = &server;
    req->Socket = sv[0];
    VltWbsoParseHttp(req);
    while (recv(sv[1], sink, sizeof sink, 0) > 0) {
    }
    close(sv[1]);
    VltWbsoClearPool(server.PoolRoot, group, "bench", __LINE__);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("reader and writer: %.0f requests/s, %.1f us per request (%ld requests)\n",
         requests / seconds, seconds * 1e6 / requests, requests);
  unlink(file.c_str());
  rmdir(dir);
  return 0;
}
