// The bounds of one request.
#include "webserver/core/http_limits.h"

#include <time.h>

namespace wscore {

namespace {
HttpLimits limits;  // written only before requests are served
}

const HttpLimits &http_limits() { return limits; }

void SetHttpLimits(const HttpLimits &l) { limits = l; }

int64_t HttpNowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace wscore
