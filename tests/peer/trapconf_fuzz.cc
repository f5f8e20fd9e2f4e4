// Agents configuration files from outside: reading them never overflows a line or an entry, and
// every command kept is a non-empty text that fits its entry and begins with no blank.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "peer/trap.h"

static const std::string &conf_path() {
  static std::string path = [] {
    char tmpl[] = "/tmp/sbxfuzzconf.XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) std::abort();
    close(fd);
    std::string p = tmpl;
    static std::string keep = p;
    std::atexit([] { unlink(keep.c_str()); });
    // The warnings of the reader are not what is looked at here.
    if (std::freopen("/dev/null", "w", stderr) == nullptr) std::abort();
    return p;
  }();
  return path;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *f = std::fopen(conf_path().c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  if (peer::parse_agents_conf(conf_path().c_str()) != 0) std::abort();
  rt::queue_node *cursor = peer::alarm_queue();
  while (auto *e = static_cast<peer::alarm_entry *>(
             rt::queue_get(peer::alarm_queue(), &cursor, rt::QUEUE_GET_NEXT))) {
    const size_t n = strnlen(e->text, sizeof e->text);
    if (n == 0 || n >= sizeof e->text || e->command != e->text || e->kind != peer::ALARM_MAIL)
      std::abort();
    if (std::isspace(static_cast<unsigned char>(e->text[0]))) std::abort();
  }
  peer::free_alarm_queue();
  return 0;
}
