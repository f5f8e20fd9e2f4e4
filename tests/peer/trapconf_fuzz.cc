// Agents configuration files from outside: reading them never overflows a line or an entry, and
// every command kept is a non-empty text that fits its entry and begins with no blank.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "peer/trap.h"
#include "tests/support/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  sbxtest::fuzz_quiet_log();  // the reader's warnings are not what is looked at here
  const char *path = sbxtest::fuzz_input_file(data, size);

  if (peer::parse_agents_conf(path) != 0) std::abort();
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
