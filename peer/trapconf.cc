// The "trapemail" lines of the agents configuration file and the mails of trap texts.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "peer/trap.h"
#include "runtime/fd.h"
#include "runtime/lib.h"
#include "runtime/log.h"

namespace peer {

namespace {

constexpr int LINE_SIZE = 128;  // at most 127 characters; a longer line is read as several
constexpr char TRAPEMAIL[] = "trapemail";
// The entry's size as the log line has always reported it.
constexpr int ALARM_ENTRY_LOGGED_SIZE = 604;

rt::queue_node *alarm_q = nullptr;

bool blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

rt::queue_node *&alarm_queue() { return alarm_q; }

// An entry is a single calloc block whose command points into its own text, so one free releases
// all of it.
void free_alarm_queue() {
  while (void *e = rt::queue_remove(&alarm_q, rt::QUEUE_HEAD)) std::free(e);
}

// A file that cannot be opened is logged by parse_agents_conf and is not an error here, so the
// caller carries on without mail commands.
int read_agents_conf(const char *file) {
  (void)parse_agents_conf(file);
  return 0;
}

int parse_agents_conf(const char *file) {
  rt::File f(std::fopen(file, "r"));
  if (!f) {
    rt::agentlog_printf("Warning: can not open Veltra Management Agents configuration file %s\n",
                        file);
    return -1;
  }
  int taken = 0;
  char line[LINE_SIZE];
  while (std::fgets(line, sizeof line, f.get()) != nullptr) {
    line[std::strcspn(line, "\n")] = '\0';
    const char *p = line;
    while (blank(*p)) ++p;
    if (*p == '\0' || *p == '#') continue;
    // The first word must match in full: "trapemailx" has 10 characters against 9 and is skipped
    // without a log line. The newline is not among the separators because it was cut off above.
    const size_t word = std::strcspn(p, " \t\r\v\f");
    if (word != std::strlen(TRAPEMAIL) || std::strncmp(p, TRAPEMAIL, word) != 0) continue;
    p += word;
    while (blank(*p)) ++p;
    if (*p == '\0') {
      rt::agentlog_printf(
          "Warning: empty \"trapemail\" line found in Agents configuration file %s\n", file);
      continue;
    }
    // The command is the whole rest of the line, with its arguments and trailing blanks. A refused
    // entry is not counted, and the lines after it are still read.
    if (add_alarm_entry(ALARM_MAIL, p) == 0) ++taken;
  }
  if (taken == 0)
    rt::agentlog_printf("Warning: No trapemail command was found in Agents configuration file %s\n",
                        file);
  return 0;
}

int add_alarm_entry(char kind, const char *command) {
  // The limit leaves room for the NUL: 511 characters fit, 512 are refused.
  if (command == nullptr || std::strlen(command) >= ALARM_COMMAND_SIZE) return -1;
  auto *e = static_cast<alarm_entry *>(std::calloc(1, sizeof(alarm_entry)));
  if (e == nullptr) {
    rt::agentlog_printf("Can't malloc space: %d bytes\n", ALARM_ENTRY_LOGGED_SIZE);
    return -1;
  }
  e->kind = kind;
  std::memcpy(e->text, command, std::strlen(command));  // fits: checked above, NUL from calloc
  e->command = e->text;
  // Inserting at the tail keeps file order. On failure the entry is still owned here and has to be
  // freed.
  if (rt::queue_insert(&alarm_q, e, rt::QUEUE_TAIL) == nullptr) {
    rt::agentlog_printf("Can't insert on alarm_Q\n");
    std::free(e);
    return -1;
  }
  return 0;
}

int send_trapemail(const char *text) {
  // The cursor is local and alarm_q goes by value, so each trap text starts from the same head.
  rt::queue_node *cursor = alarm_q;
  while (auto *e = static_cast<alarm_entry *>(rt::queue_get(alarm_q, &cursor, rt::QUEUE_GET_NEXT)))
    if (rt::send_mail(e->command, text) != 0) return -1;
  return 0;
}

}  // namespace peer
