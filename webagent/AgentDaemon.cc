#include "webagent/AgentDaemon.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "runtime/fd.h"
#include "runtime/log.h"
#include "webagent/MessageTable.h"
#include "webagent/MgmtDataAbstract.h"
#include "webagent/PageRoad.h"

namespace wa {

namespace {

rt::Fd start_pipe;  // the daemon's end; closed once the word is sent

constexpr char READY = '0';
constexpr char FAILED = '1';

[[noreturn]] void usage() {
  rt::agentlog_printf("%s\n", LoadString(IDS_USAGE).c_str());
  exit(1);
}

// The whole argument as a decimal int; false when it is empty or has more after the number.
bool decimal(const char *text, int *value) {
  char *end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

}  // namespace

void process_command_line(int argc, char **argv) {
  opterr = 0;  // the usage line is ours
  int opt;
  while ((opt = getopt(argc, argv, "c:z")) != -1) {
    switch (opt) {
      case 'c':
        if (!decimal(optarg, &inputflag_CacheTimeout)) usage();
        printf("process_command_line: inputflag_CacheTimeout = %d\n", inputflag_CacheTimeout);
        break;
      case 'z':
        inputflag_Bypass = SWITCH_ON;
        printf("process_command_line: inputflag_Bypass = %d\n", inputflag_Bypass.load());
        break;
      default:
        usage();
    }
  }
  fflush(stdout);  // before the fork, or the daemon would print the lines again
}

void BecomeDaemon() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    rt::agentlog_printf("pipe call failed.\n");
    exit(1);
  }
  rt::Fd reader(ends[0]);
  rt::Fd writer(ends[1]);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    rt::agentlog_printf("fork call failed.\n");
    exit(1);
  }
  if (pid > 0) {
    writer.reset();
    char word = FAILED;
    ssize_t n;
    while ((n = read(reader.get(), &word, 1)) < 0 && errno == EINTR) {
    }
    _exit(n == 1 && word == READY ? 0 : 1);
  }
  reader.reset();
  start_pipe = std::move(writer);
}

void ReportStart(bool ready) {
  if (!start_pipe.valid()) return;
  char word = ready ? READY : FAILED;
  if (write(start_pipe.get(), &word, 1) != 1) {
    // The parent is gone: nobody waits for the word.
  }
  start_pipe.reset();
}

}  // namespace wa
