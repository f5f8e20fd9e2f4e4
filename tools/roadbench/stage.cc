/*
 * Sets up a private SNMP environment in a temporary directory and opens a client session to it.
 * The Stage constructor works in a fixed order: directory, SBX_ROOT, socket configuration,
 * registry object, snmpd, then the peer. The first step to report a failure skips the rest and
 * leaves its text in error_. The destructor uses the recorded pids and root_ to undo what was
 * started.
 */
#include "tools/roadbench/stage.h"

#include <dirent.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "runtime/obj.h"
#include "runtime/paths.h"
#include "runtime/router.h"
#include "runtime/vipc.h"

namespace roadbench {

namespace {

namespace fs = std::filesystem;

// A UDP port on 127.0.0.1 that was free a moment ago (and, with pair, port + 10 too).
int free_port(bool pair) {
  // Binding port 0 lets the kernel choose, and getsockname reads the choice back. With pair, a
  // choice such as 40000 is kept only if 40010 can be bound too; otherwise another round starts.
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = rt::router_loopback(0);
    socklen_t len = sizeof sa;
    bool ok = bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
              getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0;
    close(fd);
    int port = ntohs(sa.sin_port);
    if (!ok || (pair && port > rt::ROUTER_PORT_BASE_MAX)) continue;
    if (!pair) return port;
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in peer = rt::router_loopback(port + rt::ROUTER_PEER_PORT_OFFSET);
    ok = bind(fd, reinterpret_cast<sockaddr *>(&peer), sizeof peer) == 0;
    close(fd);
    if (ok) return port;
  }
  return -1;
}

// The one object the benchmark reads: host/memory with the physical memory size.
bool write_memory_object() {
  std::string path = rt::suite_path(rt::REGISTRY_ROOT) + "/host/memory";
  rt::obj_header *r = rt::create_obj(nullptr, 1, path.c_str(), 1, 4, 1);
  if (r == nullptr) return false;
  rt::define_item(0, rt::obj_items(r), "vltHoPhysicalMemorySize", 4, rt::ITEM_SIGNED, rt::ACCESS_RD,
                  rt::STATUS_ENABLED, rt::obj_values(r), nullptr);
  // The value goes in after define_item has tied the item to its storage, and before log_data
  // writes the record out.
  rt::obj_item_set_i32(rt::obj_items(r), 2048);
  bool ok = rt::log_data(r) == 0;
  std::free(r);
  return ok;
}

// The parent gets the pid, or -1 if fork failed. The child never returns: a failed execv ends in
// _exit, which skips the exit handlers and stdio buffers inherited from the parent.
pid_t spawn(const std::vector<std::string> &argv, const std::string &log) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  std::vector<char *> args;
  for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  FILE *out = std::freopen(log.c_str(), "a", stdout);
  if (out != nullptr) dup2(fileno(stdout), 2);
  execv(args[0], args.data());
  _exit(127);
}

std::string exe_of(const std::string &pid) {
  char buf[4096];
  // readlink adds no terminator, so the string is built from the returned length. A process that
  // has gone or may not be inspected yields an empty string, which matches no daemon.
  ssize_t n = readlink(("/proc/" + pid + "/exe").c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
}

// The daemon running exe with our SBX_ROOT in its environment, or -1.
pid_t find_daemon(const std::string &exe) {
  std::string mark = "SBX_ROOT=" + rt::suite_root();
  for (const auto &e : fs::directory_iterator("/proc")) {
    std::string pid = e.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos || exe_of(pid) != exe) continue;
    std::ifstream env("/proc/" + pid + "/environ", std::ios::binary);
    // Entries in environ end in NUL. Comparing whole entries keeps a root that merely starts with
    // ours from matching.
    for (std::string var; std::getline(env, var, '\0');)
      if (var == mark) return static_cast<pid_t>(std::stol(pid));
  }
  return -1;
}

template <typename F>
bool within(int ms, F cond) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

Stage::Stage(const std::string &bin, const std::string &lib) {
  char tmpl[] = "/tmp/sbxroadbench.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    error_ = "mkdtemp failed";
    return;
  }
  root_ = tmpl;
  // Set before anything is spawned, because children inherit it and find_daemon recognises the
  // daemon by it.
  setenv("SBX_ROOT", (root_ + "/suite").c_str(), 1);
  fs::create_directories(root_ + "/suite/opt/veltra/foundation");
  int base = free_port(true);
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // daemon can read it.
  std::ofstream(root_ + "/suite/opt/veltra/sbx.conf") << "sbxXSocketBase " << base << "\n";
  if (!write_memory_object())
    error_ = "cannot write the registry object";
  else if (!start_snmpd(lib))
    error_ = "snmpd did not start; see " + root_ + "/snmpd.log";
  else if (!start_peer(bin))
    error_ = "the peer manager did not start; see " + root_ + "/peer.log";
}

bool Stage::start_snmpd(const std::string &lib) {
  snmp_port_ = free_port(false);
  fs::create_directories(root_ + "/persist");
  std::ofstream(root_ + "/snmpd.conf")
      << "rocommunity public 127.0.0.1\n"
      << "agentXSocket " << root_ << "/agentx\n"
      << "dontLogTCPWrappersConnects yes\n"
      << "dlmod sbxrouter " << fs::absolute(lib).string() << "/sbxrouter.so\n"
      << "[snmp] persistentDir " << root_ << "/persist\n";
  setenv("MIBS", "", 1);
  // With -f snmpd stays in the foreground, so this pid is the server itself and the destructor can
  // signal and reap it. -Lo sends its log to stdout, which spawn redirects to the file polled
  // below.
  snmpd_ = spawn({"/usr/sbin/snmpd", "-f", "-Lo", "-C", "-c", root_ + "/snmpd.conf", "-I", "-smux",
                  "udp:" + address()},
                 root_ + "/snmpd.log");
  return within(10000, [&] {
    std::ifstream log(root_ + "/snmpd.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    return text.find("NET-SNMP version") != std::string::npos;
  });
}

bool Stage::start_peer(const std::string &bin) {
  peer_ = start_daemon(bin + "/sbxfdtnpeerd", {}, root_ + "/peer.log");
  return peer_ > 0;
}

pid_t Stage::start_daemon(const std::string &exe, const std::vector<std::string> &args,
                          const std::string &log, int ms) {
  std::error_code ec;
  // /proc shows resolved executable paths, so exe must be canonical for find_daemon to match it.
  std::vector<std::string> argv = {fs::canonical(exe, ec).string()};
  if (ec) return -1;
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t starter = spawn(argv, log);
  int st;
  // Blocks until the starter exits; the daemon it leaves is not our child and has to be searched
  // for in /proc.
  waitpid(starter, &st, 0);
  pid_t daemon = -1;
  within(ms, [&] { return (daemon = find_daemon(argv[0])) > 0; });
  return daemon;
}

Stage::~Stage() {
  if (peer_ > 0) kill(peer_, SIGKILL);
  // ftok needs an existing path, so the queue is removed before the tree is. System V queues
  // outlive their processes, and msgget with no flags only looks one up.
  key_t key = ftok(rt::suite_path(rt::FOUNDATION_DIR).c_str(), rt::MBOX_PROJECT_ID);
  int q = key == -1 ? -1 : msgget(key, 0);
  if (q >= 0) msgctl(q, IPC_RMID, nullptr);
  if (snmpd_ > 0) {
    kill(snmpd_, SIGTERM);
    waitpid(snmpd_, nullptr, 0);
  }
  if (!root_.empty()) {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root_, ec);
  }
}

snmp_session *open_client(const std::string &address, const char *app) {
  setenv("MIBS", "", 1);
  init_snmp(app);
  netsnmp_session init;
  snmp_sess_init(&init);
  init.version = SNMP_VERSION_2c;
  std::string peer = address;
  init.peername = peer.data();
  static char community[] = "public";
  init.community = reinterpret_cast<u_char *>(community);
  // Leaves out the terminating NUL: the array holds 7 bytes, the community 6.
  init.community_len = sizeof community - 1;
  init.timeout = 2000000;
  init.retries = 0;
  return snmp_open(&init);
}

}  // namespace roadbench
