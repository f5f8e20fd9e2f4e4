/*
 * Brings up snmpd, then the peer manager, then the agents a test asks for, and learns each
 * daemon's pid by watching which new process becomes a child of the test. The order in the
 * constructor matters: the port base is written before snmpd starts, and the environment with
 * snmpd's address is set before the peer is launched, because the daemons inherit it. Queries run
 * the stock clients against that address.
 */
#include "tests/support/suite_road.h"

#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "runtime/paths.h"
#include "runtime/vipc.h"

namespace sbxtest {

namespace {

// Empty when the link cannot be read, as for a process that is gone or a zombie. readlink adds no
// terminator, so the length comes from its result.
std::string exe_of(pid_t pid) {
  char buf[4096];
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
}

// A System V queue outlives the processes that used it. The key is made from the foundation
// directory, which must therefore still exist here; msgget without IPC_CREAT only looks the queue
// up.
void remove_queue() {
  key_t key = ftok(rt::suite_path(rt::FOUNDATION_DIR).c_str(), rt::MBOX_PROJECT_ID);
  int q = key == -1 ? -1 : msgget(key, 0);
  if (q >= 0) msgctl(q, IPC_RMID, nullptr);
}

}  // namespace

Daemon::Daemon(const std::vector<std::string> &argv, const std::string &log) : log_(log) {
  // Taken before the launch, so that a daemon of the same program started earlier is not mistaken
  // for the new one.
  std::vector<pid_t> before = Reaper::children();
  // Compared literally with the target of /proc/<pid>/exe, so it must be the resolved absolute
  // path.
  std::string exe = argv[0];
  {
    Child starter(argv, {}, log_, log_);
    starter.wait(5000);
  }
  // The daemon is the starter's child, adopted by us once the starter is gone.
  eventually(
      [&] {
        for (pid_t p : Reaper::children())
          if (std::find(before.begin(), before.end(), p) == before.end() && exe_of(p) == exe) {
            pid_ = p;
            return true;
          }
        return false;
      },
      5000);
  if (pid_ <= 0) throw std::runtime_error("daemon did not start: " + exe + "\n" + this->log());
}

// Signal 0 also succeeds for a zombie; the readable exe link is what tells a live daemon from an
// ended one not yet reaped.
bool Daemon::running() const { return pid_ > 0 && kill(pid_, 0) == 0 && exe_of(pid_) != ""; }

bool Daemon::stop(int sig, int ms) {
  if (pid_ <= 0) return true;
  kill(pid_, sig);
  bool ended = eventually(
      [&] {
        int st;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        // A negative result means there is no such child to wait for, which counts as ended too.
        return r == pid_ || r < 0;
      },
      ms);
  // Forgotten at once, so that a later stop, the destructor's included, cannot signal another
  // process that got the same pid.
  if (ended) pid_ = -1;
  return ended;
}

bool Daemon::log_has(const std::string &text, int ms) const {
  return eventually([&] { return log().find(text) != std::string::npos; }, ms);
}

SuiteRoad::SuiteRoad(const std::vector<std::string> &extra_conf)
    : snmpd_(root_.root(), extra_conf) {
  root_.write("host/proc/stat", "cpu  10 0 10 80\ncpu0 5 0 5 40\ncpu1 5 0 5 40\n");
  root_.write(
      "host/proc/meminfo",
      "MemTotal: 2097152 kB\nMemFree: 1048576 kB\nSwapTotal: 524288 kB\nSwapFree: 262144 kB\n");
  root_.write("host/etc/mtab", "rootfs / ext4 rw 0 0\n");
  // A ROM device that opens and refuses its requests: without one the host agent's first
  // firmware scan retries for 25 seconds.
  root_.write("host/dev/vlthealth/vrom", "");
  mkdirs(root_.suite() + "/opt/veltra/foundation");
  write_port_base(root_.suite(), free_port_base());
  if (!snmpd_.start()) throw std::runtime_error("snmpd did not start:\n" + snmpd_.log());
  // The daemons read snmpd's configuration for the community and reach it at its port.
  setenv("SNMPCONFPATH", (root_.root() + "/snmpd").c_str(), 1);
  setenv("SBX_SNMP_PEER", snmpd_.address().c_str(), 1);
  restart_peer();
}

SuiteRoad::~SuiteRoad() {
  // The peer's orderly stop withdraws its subtrees a second apart; tests need not wait for it.
  peer_.reset();
  remove_queue();
  unsetenv("SNMPCONFPATH");
  unsetenv("SBX_SNMP_PEER");
}

void SuiteRoad::restart_peer(int sig) {
  if (peer_) {
    peer_->stop(sig);
    // A killed peer cannot remove its queue itself, and the next one would derive the same key and
    // find the old messages.
    if (sig == SIGKILL) remove_queue();
  }
  peer_ =
      std::make_unique<Daemon>(std::vector<std::string>{std::string(SBX_BIN_DIR) + "/sbxfdtnpeerd"},
                               root_.root() + "/peer.log");
  if (!peer_->log_has("Started Veltra Foundation Agents Peer Manager"))
    throw std::runtime_error("peer did not start:\n" + peer_->log());
}

std::unique_ptr<Daemon> SuiteRoad::start_agent(const std::string &program,
                                               std::vector<std::string> args) {
  args.insert(args.begin(), std::string(SBX_BIN_DIR) + "/" + program);
  return std::make_unique<Daemon>(args, root_.root() + "/" + program + ".log");
}

ClientResult SuiteRoad::run(const std::string &tool, const std::string &version,
                            std::vector<std::string> args, int timeout_s, bool write) {
  std::vector<std::string> a = {"-v" + version, "-c", write ? RW_COMMUNITY : RO_COMMUNITY,
                                "-On",          "-t", std::to_string(timeout_s),
                                "-r",           "0",  snmpd_.address()};
  a.insert(a.end(), args.begin(), args.end());
  // The client gives up first: with timeout_s 5 it is killed only after 10000 ms, so a silent
  // snmpd yields the client's own message.
  return snmp_client(tool, a, (timeout_s + 5) * 1000);
}

bool SuiteRoad::answers(const std::string &oid, int ms) {
  return eventually(
      [&] {
        ClientResult r = run("snmpget", "2c", {oid}, 1);
        // A v2c GET of an absent object still exits with 0 and says "No Such ..." in its text, so
        // the status alone is not enough.
        return r.status == 0 && r.out.find("No Such") == std::string::npos &&
               r.out.find(" = ") != std::string::npos;
      },
      ms);
}

}  // namespace sbxtest
