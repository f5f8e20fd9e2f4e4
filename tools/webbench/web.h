// The web benchmark's HTTP side: one request on its own connection, a free port, wrk's rate.
#pragma once

#include <string>

#include "tools/webbench/reply.h"

namespace webbench {

// GET path from 127.0.0.1:port over HTTP/1.0; the answer read until the server closes.
Reply fetch(int port, const std::string &path);
// A TCP port on 127.0.0.1 that was free a moment ago.
int free_tcp_port();
// wrk's requests per second for path (4 threads, 50 clients, every connection closed), or -1.
// Non-2xx answers and socket errors are reported on standard error.
double wrk_rate(int port, const std::string &path, long seconds);

}  // namespace webbench
