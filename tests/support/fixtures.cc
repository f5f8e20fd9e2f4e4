#include "tests/support/fixtures.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include "runtime/paths.h"
#include "runtime/vipc.h"
#include "tests/support/groupguard.h"
#include "tools/fakepeer/queuekey.h"

namespace sbxtest {

namespace fs = std::filesystem;

namespace {

std::string tmp_dir() {
  const char *tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// A claim file of the temporary directory, shared by every test process of the machine; -1
// when it cannot be opened.
int open_claims(const std::string &dir, const char *name) {
  return open((dir + "/" + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
}

// Sets (F_WRLCK) or ends (F_UNLCK) the lock on the byte at offset at of a claim file, an open
// file description's lock: it conflicts with every other holder, in this process or another,
// and goes with the descriptor's close.
bool lock_byte(int claims, off_t at, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = at;
  lock.l_len = 1;
  return fcntl(claims, F_OFD_SETLK, &lock) == 0;
}

bool lock_key(int claims, key_t key, short type) {
  return lock_byte(claims, static_cast<off_t>(static_cast<uint32_t>(key)), type);
}

}  // namespace

int claim_queue_key(const std::string &tmp_dir, const std::string &anchor) {
  mkdirs(anchor);
  int claims = open_claims(tmp_dir, "sbxtest-queue-keys.lock");
  for (int attempt = 0; attempt < 64; ++attempt) {
    key_t key = ftok(anchor.c_str(), rt::MBOX_PROJECT_ID);
    if (key == -1) break;
    bool held = claims < 0 || lock_key(claims, key, F_WRLCK);
    if (held && msgget(key, 0) < 0) return claims;
    if (held && claims >= 0) lock_key(claims, key, F_UNLCK);
    fakepeer::renew_anchor(anchor);
  }
  if (claims >= 0) close(claims);
  throw std::runtime_error("no free queue key for " + anchor);
}

TempRoot::TempRoot(bool set_env) : set_env_(set_env) {
  const std::string tmp = tmp_dir();
  std::string tmpl = tmp + "/sbxtest.XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = buf.data();
  mkdirs(suite());
  mkdirs(host());
  try {
    key_claim_ = claim_queue_key(tmp, suite() + rt::FOUNDATION_DIR);
  } catch (...) {
    std::error_code ec;
    fs::remove_all(root_, ec);
    throw;
  }
  if (set_env_) {
    setenv("SBX_ROOT", suite().c_str(), 1);
    setenv("SBX_HOSTROOT", host().c_str(), 1);
  }
}

TempRoot::~TempRoot() {
  // The suite's mail queue is keyed by a directory of this root: a daemon that was killed, or a
  // test that stopped half-way, leaves it behind, and nobody else would remove it.
  key_t key = ftok((suite() + rt::FOUNDATION_DIR).c_str(), rt::MBOX_PROJECT_ID);
  int queue = key == -1 ? -1 : msgget(key, 0);
  if (queue >= 0) msgctl(queue, IPC_RMID, nullptr);
  if (key_claim_ >= 0) close(key_claim_);
  if (set_env_) {
    unsetenv("SBX_ROOT");
    unsetenv("SBX_HOSTROOT");
  }
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::vector<std::string> TempRoot::suite_made() const {
  const std::string anchor = suite() + rt::FOUNDATION_DIR;
  std::vector<std::string> made;
  std::error_code ec;
  for (const auto &e : fs::recursive_directory_iterator(suite(), ec)) {
    std::string path = e.path().string();
    bool on_anchor = anchor.compare(0, path.size(), path) == 0 &&
                     (anchor.size() == path.size() || anchor[path.size()] == '/');
    if (!on_anchor) made.push_back(path);
  }
  return made;
}

void TempRoot::write(const std::string &rel, const std::string &content) const {
  fs::path p = fs::path(root_) / rel;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool file_exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

void mkdirs(const std::string &path) { fs::create_directories(path); }

void make_old(const std::string &path) {
  fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
}

namespace {

// The lowest port the kernel hands to connecting clients; 32768 when it cannot be read.
int ephemeral_low() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  return in >> low && low > 12000 ? low : 32768;
}

bool bindable(int port, bool udp) {
  int fd = socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_ANY);
  sa.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
  close(fd);
  return ok;
}

}  // namespace

// A port the kernel would pick for bind(0) is one it also gives to connecting clients: between
// this check and the server's own bind any client of the machine (thousands a second under the
// load tests) can take it. So the ports come from below that range, in a random order of this
// process, skipping the suite's fixed ports and each port handed out before. Another test
// process may pick the same port before either binds it: each port handed out is claimed in a
// claim file of the temporary directory for as long as this process lives.
int free_port(bool udp) {
  static std::mutex mu;
  static std::mt19937 pick(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  static std::set<int> given;  // a test may ask for two ports before it binds either
  static const int claims = open_claims(tmp_dir(), "sbxtest-ports.lock");
  const int low = 10000, high = ephemeral_low();
  std::lock_guard<std::mutex> lock(mu);
  for (int tries = 0; tries < 2000; tries++) {
    int port = low + static_cast<int>(pick() % static_cast<unsigned>(high - low));
    if (port >= 16100 && port < 16300) continue;  // make run's snmpd ports
    if (port >= 25375 && port < 25575) continue;  // make run's router port base
    if (given.count(port)) continue;
    if (claims >= 0 && !lock_byte(claims, port, F_WRLCK)) continue;  // another process's
    if (!bindable(port, udp)) continue;
    given.insert(port);
    return port;
  }
  throw std::runtime_error("no free port");
}

Child::Child(const std::vector<std::string> &argv, const std::vector<std::string> &env,
             const std::string &stdout_path, const std::string &stderr_path) {
  std::vector<char *> args;
  for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setpgid(0, 0);
    for (const auto &e : env) putenv(const_cast<char *>(e.c_str()));
    auto redirect = [](const std::string &path, int target) {
      if (path.empty()) return;
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0) {
        dup2(fd, target);
        close(fd);
      }
    };
    redirect(stdout_path, 1);
    redirect(stderr_path, 2);
    execv(args[0], args.data());
    _exit(127);
  }
  setpgid(pid_, pid_);  // also here: the group must exist before it is registered
  guard_group(pid_);
}

Child::~Child() {
  if (pid_ > 0 && running()) stop(SIGTERM, 3000);
  if (pid_ > 0 && running()) stop(SIGKILL, 3000);
  release_empty_groups();  // a daemon that left the child behind keeps the group registered
}

Child::Child(Child &&o) noexcept : pid_(o.pid_), status_(o.status_) { o.pid_ = -1; }

Child &Child::operator=(Child &&o) noexcept {
  if (this != &o) {
    if (pid_ > 0 && running()) stop(SIGKILL, 3000);
    pid_ = o.pid_;
    status_ = o.status_;
    o.pid_ = -1;
  }
  return *this;
}

bool Child::running() {
  if (pid_ <= 0 || status_ != -1) return false;
  int st;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    status_ = st;
    return false;
  }
  return r == 0;
}

int Child::wait(int ms) {
  eventually([&] { return !running(); }, ms);
  return status_;
}

int Child::stop(int sig, int ms) {
  if (running()) kill(pid_, sig);
  return wait(ms);
}

}  // namespace sbxtest
