/*
 * Builds the configuration that loads the router module into snmpd, finds UDP ports for it and
 * runs the net-snmp tools against it. A test picks a port base and writes it to the suite's
 * configuration before it starts snmpd. The client helper forks one tool per call and gathers both
 * its output streams through a pipe until the tool closes them or its time runs out.
 */
#include "tests/support/snmpd_module.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace sbxtest {

std::vector<std::string> module_snmpd_conf() {
  return {std::string("rocommunity ") + RO_COMMUNITY + " 127.0.0.1",
          std::string("rwcommunity ") + RW_COMMUNITY + " 127.0.0.1",
          "dontLogTCPWrappersConnects yes", "dlmod sbxrouter " + module_path()};
}

void ModuleSnmpd::kill_hard() {
  std::string pid = read_file(dir_ + "/snmpd/snmpd.pid");
  if (!pid.empty()) ::kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
  stop();
}

std::string module_path() { return std::string(SBX_BIN_DIR) + "/../lib/sbxrouter.so"; }

void write_port_base(const std::string &suite_root, int base) {
  mkdirs(suite_root + "/opt/veltra");
  std::ofstream(suite_root + "/opt/veltra/sbx.conf", std::ios::trunc)
      << "sbxXSocketBase " << base << "\n";
}

int free_port_base() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    int base = free_port(true);
    // The highest base that passes is 65525, as 65525 + 10 is the last port, 65535.
    if (base + 10 > 65535) continue;
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<uint16_t>(base + 10));
    bool ok = bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    close(fd);
    if (ok) return base;
  }
  throw std::runtime_error("no free port base");
}

ClientResult snmp_client(const std::string &tool, const std::vector<std::string> &args,
                         int timeout_ms) {
  int fds[2];
  // The copies made by dup2 do not carry O_CLOEXEC, so the tool keeps streams 1 and 2 and loses
  // the pipe's own descriptors.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::string path = "/usr/bin/" + tool;
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(path.c_str()));
  for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    setenv("MIBS", "", 1);
    setenv("MIBDIRS", "/nonexistent", 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // While the parent held a write end, read would not report the end of the output after the tool
  // exits.
  close(fds[1]);
  ClientResult r;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[4096];
  for (;;) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    end - std::chrono::steady_clock::now())
                                    .count());
    if (left <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    // A timeout or an interrupted poll goes round again, and the deadline check above decides.
    if (poll(&p, 1, left) <= 0) continue;
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    r.out.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  // -1 stands for an end by a signal, the kill at the deadline included; 127 means that exec
  // failed.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace sbxtest
