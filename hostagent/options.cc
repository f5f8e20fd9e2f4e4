#include "hostagent/options.h"

#include <getopt.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "runtime/log.h"

namespace hostagent {

namespace {

constexpr unsigned POLL_MAX = 60;
constexpr unsigned POLL_MIN = 1;

// The part of argv0 after its last '/'.
const char *program_name(const char *argv0) {
  const char *slash = strrchr(argv0, '/');
  return slash ? slash + 1 : argv0;
}

// The poll rate of -p: -1 for a negative number, else 1 to 60. Text that is not a number
// counts as 0, which is one second; numbers too large for a long count as large.
long poll_rate(const char *text) {
  long v = strtol(text, nullptr, 10);
  if (v < 0) return -1;
  if (v > long{POLL_MAX}) return POLL_MAX;
  return v < long{POLL_MIN} ? POLL_MIN : v;
}

// 0 for "OK", -1 for "NOT_OK", 1 for any other word.
int switch_word(const char *word) {
  if (strcmp(word, "OK") == 0) return 0;
  if (strcmp(word, "NOT_OK") == 0) return -1;
  return 1;
}

}  // namespace

void usage(const char *program) {
  rt::agentlog_printf("USAGE %s: \n", program);
  rt::agentlog_printf("  -p arg : Poll frequency (in seconds)\n");
  rt::agentlog_printf("  -i     : Ignore Peer stop message\n");
  rt::agentlog_printf("  -s arg : Configure MIB item 'sets':\n");
  rt::agentlog_printf("             OK     - enable sets\n");
  rt::agentlog_printf("             NOT_OK - disable sets\n");
  rt::agentlog_printf("  -t arg : Configure traps:\n");
  rt::agentlog_printf("             OK     - enable traps\n");
  rt::agentlog_printf("             NOT_OK - disable traps\n");
}

int agent_options(int argc, char **argv, AgentOptions *out) {
  const char *prog = program_name(argv[0]);
  AgentOptions o;
  optind = 0;  // a full rescan, also when called again
  opterr = 0;  // the refusals below are the only messages
  for (int c; (c = getopt(argc, argv, "hp:s:t:iz")) != -1;) {
    switch (c) {
      case 'h':
        usage(prog);
        return -1;
      case 'p': {
        long rate = poll_rate(optarg);
        if (rate < 0) {
          rt::agentlog_printf("%s: Invalid polling rate  (PEER3002)\n", prog);
          return -1;
        }
        o.poll_given = true;
        o.poll_interval = static_cast<unsigned>(rate);
        break;
      }
      case 's':
      case 't': {
        int w = switch_word(optarg);
        if (w > 0) {
          rt::agentlog_printf("%s: Bad %s argument: %s  (PEER3005)\n", prog,
                              c == 's' ? "set" : "trap", optarg);
          return -1;
        }
        (c == 's' ? o.sets : o.traps) = w;
        break;
      }
      case 'i':
        break;
      case 'z':
        o.watchdog = true;
        break;
      default:
        rt::agentlog_printf("%s: Unknown command line option: %c  (PEER3022)\n", prog, optopt);
        usage(prog);
        return -1;
    }
  }
  *out = o;
  return 0;
}

}  // namespace hostagent
