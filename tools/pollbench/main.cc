// sbxpollbench - the host agent's cost per poll and the resident memory of the peer manager and
// the host agent after an hour's worth of polls
//
// SYNOPSIS
//   sbxpollbench [polls]
//
// DESCRIPTION
//   Starts, under a temporary $SBX_ROOT (the host facts are the machine's own; snmpd.conf names
//   a community, but no snmpd runs), the peer manager
//   and the host agent with -p 1, lets the agent poll `polls` times (default 120, an hour at
//   the default interval of 30 s) after its first whole poll (which may wait 25 s for a ROM
//   device that is not there), and prints the agent's CPU time per poll (user + system) and
//   both daemons' resident memory after that first poll and at the end. With valgrind installed
//   it then runs the agent under callgrind twice, for a short and a longer time, and prints the
//   instructions per poll of the agent itself from the difference (start-up and clean-up cancel
//   out; the shell commands it runs are not counted).
//
// ENVIRONMENT
//   SBX_BENCH_KEEP  set: the temporary root (logs, callgrind files) is kept.
//
// EXIT STATUS
//   0 after a run, 1 when a daemon did not start.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/fakepeer/queuekey.h"

namespace {

namespace fs = std::filesystem;

std::string read_text(const std::string &path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs argv to its end with output to log; its exit status.
int run(const std::vector<std::string> &argv, const std::string &log) {
  pid_t pid = fork();
  if (pid == 0) {
    std::FILE *f = std::fopen(log.c_str(), "a");
    if (f != nullptr) {
      dup2(fileno(f), 1);
      dup2(fileno(f), 2);
    }
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int st = -1;
  if (pid > 0) waitpid(pid, &st, 0);
  return st;
}

// A child of ours (a daemon re-parented to us) whose command name starts with comm.
pid_t find_child(const std::string &comm, const std::vector<pid_t> &taken) {
  for (int tries = 0; tries < 500; ++tries) {
    for (const auto &e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string stat = read_text(e.path() / "stat");
      size_t open = stat.find('('), close = stat.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      if (stat.compare(open + 1, comm.size(), comm) != 0) continue;
      pid_t ppid = std::atoi(stat.c_str() + stat.find(' ', close + 2) + 1);
      pid_t pid = std::atoi(name.c_str());
      bool seen = false;
      for (pid_t t : taken) seen = seen || t == pid;
      if (ppid == getpid() && !seen) return pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// True when a UDP socket can bind 127.0.0.1 at port now.
bool udp_free(int port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// A router port base whose two ports are free, so that the peer shares no port with anything
// else running on the machine (the default base may be in use).
int free_port_base() {
  for (int base = 30000 + getpid() % 20000; base < 65000; base += 11)
    if (udp_free(base) && udp_free(base + 10)) return base;
  return 25375;
}

long rss_kb(pid_t pid) {
  std::istringstream in(read_text("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// CPU time of a process in seconds: its own (all threads, from the scheduler's nanosecond
// count) and that of its children it has reaped (the shell commands of a poll); -1 when gone.
double cpu_seconds(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  std::string sched = read_text(dir + "/schedstat"), stat = read_text(dir + "/stat");
  size_t close = stat.rfind(')');
  if (sched.empty() || close == std::string::npos) return -1;
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  unsigned long children = 0;  // cutime + cstime, fields 16 and 17
  for (int i = 3; i <= 17 && in >> field; ++i)
    if (i == 16 || i == 17) children += std::stoul(field);
  return static_cast<double>(std::atoll(sched.c_str())) / 1e9 +
         static_cast<double>(children) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// SIGTERM, then SIGKILL when the process has not ended within ms.
void stop(pid_t pid, int ms = 5000) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < ms / 10 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (kill(pid, 0) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

// Waits up to ms for a file to exist; true when it does.
bool wait_for(const std::string &path, int ms) {
  for (int i = 0; i < ms / 100 && !fs::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return fs::exists(path);
}

// The first software-version row: it is written at the end of the first whole poll, which may
// wait up to 25 s for a ROM device that is not there.
std::string first_poll_done(const std::string &root) {
  return root + "/suite/var/spool/veltra/foundation/registry/host/swver.1";
}

// Instructions of one callgrind run of the host agent for `seconds`, its start-up, clean-up and
// shell commands included; -1 when it could not be measured.
long long callgrind_run(const std::string &root, int seconds, std::vector<pid_t> &taken) {
  const std::string out = root + "/callgrind." + std::to_string(seconds);
  // The daemon forks without exec and stays measured; the shell commands it runs are not.
  run({"/usr/bin/valgrind", "--tool=callgrind", "--trace-children=yes",
       "--trace-children-skip=*/sh,*/dash,*/rm", "--callgrind-out-file=" + out + ".%p",
       SBX_BIN_DIR "/sbxhostd", "-p", "1"},
      root + "/valgrind.log");
  pid_t agent = find_child("callgrind", taken);  // valgrind's tool carries the command name
  if (agent <= 0) return -1;
  taken.push_back(agent);
  // Counting starts once the first whole poll is done; everything before cancels out.
  if (!wait_for(first_poll_done(root), 120000)) {
    stop(agent, 60000);
    return -1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop(agent, 60000);  // callgrind writes its counts at the exit
  long long total = -1;
  for (const auto &e : fs::directory_iterator(root)) {
    if (e.path().filename().string().rfind("callgrind." + std::to_string(seconds) + ".", 0) != 0)
      continue;
    std::istringstream in(read_text(e.path()));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("totals:", 0) == 0)
        total = std::max(total, 0LL) + std::atoll(line.c_str() + line.find(':') + 1);
  }
  return total;
}

}  // namespace

int main(int argc, char **argv) {
  long polls = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 120;
  if (argc > 2 || polls < 2 || polls > 100000) {
    std::fprintf(stderr, "usage: sbxpollbench [polls (2-100000)]\n");
    return 1;
  }
  char tmpl[] = "/tmp/sbxpollbench.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string root = tmpl;
  setenv("SBX_ROOT", (root + "/suite").c_str(), 1);
  unsetenv("SBX_HOSTROOT");
  fs::create_directories(root + "/suite/var/spool/veltra/foundation/registry");
  fs::create_directories(root + "/suite/opt/veltra/foundation");
  std::ofstream(root + "/suite/opt/veltra/sbx.conf")
      << "sbxXSocketBase " << free_port_base() << "\n";
  // The agents take their community from snmpd.conf; no snmpd needs to run.
  fs::create_directories(root + "/snmp");
  std::ofstream(root + "/snmp/snmpd.conf") << "rocommunity sbxbench 127.0.0.1\n";
  setenv("SNMPCONFPATH", (root + "/snmp").c_str(), 1);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  if (!fakepeer::isolate_queue_key()) return 1;

  std::vector<pid_t> taken;
  run({SBX_BIN_DIR "/sbxfdtnpeerd"}, root + "/peer.log");
  pid_t peer = find_child("sbxfdtnpeerd", taken);
  taken.push_back(peer);
  run({SBX_BIN_DIR "/sbxhostd", "-p", "1"}, root + "/host.log");
  pid_t host = find_child("sbxhostd", taken);
  taken.push_back(host);
  int rc = 0;
  if (peer <= 0 || host <= 0) {
    std::fprintf(stderr, "sbxpollbench: a daemon did not start (logs in %s)\n", root.c_str());
    rc = 1;
  } else {
    if (!wait_for(first_poll_done(root), 60000))
      std::fprintf(stderr, "sbxpollbench: no software-version row after a minute\n");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long peer0 = rss_kb(peer), host0 = rss_kb(host);
    const double cpu0 = cpu_seconds(host);
    std::this_thread::sleep_for(std::chrono::seconds(polls));
    const double cpu = cpu_seconds(host) - cpu0;
    if (rss_kb(host) < 0 || cpu < 0) {
      std::fprintf(stderr, "sbxpollbench: the host agent ended early:\n%s",
                   read_text(root + "/host.log").c_str());
      rc = 1;
    }
    std::printf("%ld polls of sbxhostd -p 1 (real /proc, /etc/mtab)\n", polls);
    std::printf("CPU time per poll:           %8.3f ms\n",
                1000.0 * cpu / static_cast<double>(polls));
    std::printf("resident memory, peer:       %6ld kB -> %6ld kB\n", peer0, rss_kb(peer));
    std::printf("resident memory, host agent: %6ld kB -> %6ld kB\n", host0, rss_kb(host));
    stop(host);
    if (access("/usr/bin/valgrind", X_OK) == 0) {
      const int short_run = 5, long_run = 25;
      long long a = callgrind_run(root, short_run, taken);
      long long b = callgrind_run(root, long_run, taken);
      if (a > 0 && b > a)
        std::printf("instructions per poll:       %8lld (callgrind, %d-%d s)\n",
                    (b - a) / (long_run - short_run), short_run, long_run);
      else
        std::printf("instructions per poll:       not measured (callgrind gave %lld, %lld)\n", a,
                    b);
    }
  }
  stop(host);
  stop(peer);
  std::error_code ec;
  if (rc == 0 && std::getenv("SBX_BENCH_KEEP") == nullptr) fs::remove_all(root, ec);
  return rc;
}
