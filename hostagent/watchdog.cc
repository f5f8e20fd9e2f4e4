#include "hostagent/watchdog.h"

#include <climits>
#include <cstdlib>

#include "hostagent/hostsys.h"
#include "runtime/log.h"

namespace hostagent {

namespace {

constexpr long CHECK_PERIOD = 1800;  // seconds between two checks
constexpr int OUTPUT_SIZE = 64;

// Watchdog state; the agent's one thread owns it.
struct WatchdogState {
  bool enabled = false;
  time_t last_check = 0;
  long captured = -1;  // baseline size, -1 when none is captured
};
WatchdogState g_dog;

// The size at the start of the ps output: a decimal number, scaled by a following M or K; 0 when
// there is none.
long parse_size(const char *out) {
  char *end;
  long size = strtol(out, &end, 10);
  if (end == out || size < 0) return 0;
  int shift = *end == 'M' ? 20 : *end == 'K' ? 10 : 0;
  if (size > (LONG_MAX >> shift)) return LONG_MAX;
  return size << shift;
}

}  // namespace

void watchdog_enable(bool on) { g_dog = WatchdogState{on, 0, -1}; }

int snmpd_watchdog() {
  if (!g_dog.enabled) return 0;
  time_t now = hostsys().now();
  if (now - g_dog.last_check < CHECK_PERIOD) return 0;
  g_dog.last_check = now;

  char out[OUTPUT_SIZE] = "";
  int len = sizeof out;
  if (hostsys().run(WATCHDOG_SIZE_CMD, out, &len) != 0) return 0;
  long size = parse_size(out);
  if (size == 0) return 0;
  if (g_dog.captured == -1) {
    g_dog.captured = size;
    return 0;
  }
  // More than twice the baseline (written so that it cannot overflow).
  if (size - g_dog.captured > g_dog.captured) {
    rt::agentlog_printf("Restarting snmpd. Current size = %ldK. size captured ealier = %ldK\n",
                        size, g_dog.captured);
    char ignored[OUTPUT_SIZE];
    int ilen = sizeof ignored;
    (void)hostsys().run(WATCHDOG_RESTART_CMD, ignored, &ilen);
    g_dog.captured = -1;  // the next check measures the restarted master agent
  }
  return 0;
}

}  // namespace hostagent
