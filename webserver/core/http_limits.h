// Bounds of one request, so that one client cannot hold a connection thread or the server's
// memory: the time to deliver the head, the idle time and the least rate of a body, the length
// of a line and of the head, the number of header lines, and the largest body a post may
// announce.
#pragma once

#include <cstdint>

namespace wscore {

struct HttpLimits {
  int32_t head_timeout_ms = 30000;  // from the accept (a kept connection: the request's start)
                                    // to the end of the head; bytes do not restart it
  int32_t body_idle_ms = 30000;     // between two receives of a posted body
  int32_t min_body_rate = 1024;     // bytes per second a body must average after its first
                                    // idle period; 0 = no rate
  uint32_t max_line = 8192;         // one line of the head, line end included
  uint32_t max_head = 65536;        // the whole head, empty lines before the request line included
  uint32_t max_header_lines = 100;  // header lines after the request line
  int64_t max_post_bytes = 64ll * 1024 * 1024;
};

// The process-wide limits; read by every connection thread.
const HttpLimits &http_limits();
// Replaces them; for the host's start-up (and tests), before requests are served.
void SetHttpLimits(const HttpLimits &limits);

// Milliseconds of a monotonic clock.
int64_t HttpNowMs();

}  // namespace wscore
