/*
 * Every log line passes through agentlog_vfprintf, which writes the local time, the shared prefix
 * and the caller's text, then flushes. agentlog_init fills that prefix and should run before other
 * threads log, since the buffer has no lock; until then lines carry an empty prefix. The stream
 * choice is atomic, so it can change while other threads are logging.
 */
#include "runtime/log.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>

namespace rt {

static char log_prefix[LOG_PREFIX_MAX + 1];
static std::atomic<FILE *> log_stream{nullptr};  // null: stderr

int agentlog_init(const char *argv0) {
  struct utsname un;
  char host[sizeof un.nodename] = "";
  if (uname(&un) == 0) {
    // The whole field is copied and its last byte forced to NUL, so the search for a dot stays
    // within host.
    std::memcpy(host, un.nodename, sizeof host);
    host[sizeof host - 1] = '\0';
    if (char *dot = std::strchr(host, '.')) *dot = '\0';
  }
  const char *slash = std::strrchr(argv0, '/');
  const char *prog = slash ? slash + 1 : argv0;
  int n = std::snprintf(log_prefix, sizeof log_prefix, "%s %s[%d]: ", host, prog,
                        static_cast<int>(getpid()));
  // A prefix that does not fit is emptied rather than left truncated; logging still works without
  // it.
  if (n < 0 || n >= static_cast<int>(sizeof log_prefix)) {
    log_prefix[0] = '\0';
    return -1;
  }
  return 0;
}

const char *agentlog_prefix() { return log_prefix; }

int agentlog_vfprintf(FILE *stream, const char *format, va_list ap) {
  char stamp[32];
  time_t now = time(nullptr);
  struct tm tm;
  if (localtime_r(&now, &tm) == nullptr ||
      strftime(stamp, sizeof stamp, "%b %d %H:%M:%S", &tm) == 0)
    return -1;
  int head = std::fprintf(stream, "%s %s", stamp, log_prefix);
  if (head < 0) return -1;
  int body = std::vfprintf(stream, format, ap);
  if (body < 0) return -1;
  // Flushing each line gets it out of the stdio buffer even if the process is killed right after.
  if (std::fflush(stream) != 0) return -1;
  return head + body;
}

int agentlog_fprintf(FILE *stream, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = agentlog_vfprintf(stream, format, ap);
  va_end(ap);
  return n;
}

void agentlog_set_stream(FILE *stream) { log_stream.store(stream); }

int agentlog_printf(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  FILE *stream = log_stream.load();
  int n = agentlog_vfprintf(stream != nullptr ? stream : stderr, format, ap);
  va_end(ap);
  return n;
}

}  // namespace rt
