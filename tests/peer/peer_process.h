// Real daemons of the suite for tests, started below the test's temporary root.
//
// The daemons detach from their starter, so the test process makes itself a child subreaper: a
// daemon is re-parented to it, found among its children, and its exit status can be collected.
// An owner kills a daemon still running when it dies; a peer's
// owner also removes the queue the killed peer leaves behind.
#pragma once

#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/paths.h"
#include "runtime/vipc.h"
#include "tests/support/fixtures.h"
#include "tests/support/snmpd_module.h"

namespace peertest {

// The queue on the current anchor's key, or -1.
inline int current_queue() {
  key_t key = ftok(rt::suite_path(rt::FOUNDATION_DIR).c_str(), rt::MBOX_PROJECT_ID);
  return key == -1 ? -1 : msgget(key, 0);
}

class DaemonProcess {
 public:
  // Starts build/bin/<program> with args; its stdout and stderr go to <tag>.out and <tag>.err
  // below the root (appended to).
  DaemonProcess(const sbxtest::TempRoot &root, const std::string &program,
                const std::vector<std::string> &args, const std::string &tag)
      : program_(program),
        out_(root.root() + "/" + tag + ".out"),
        err_(root.root() + "/" + tag + ".err") {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Peers of parallel tests must not share the router link's ports.
    if (program == "sbxfdtnpeerd" && !sbxtest::file_exists(root.suite() + "/opt/veltra/sbx.conf"))
      sbxtest::write_port_base(root.suite(), sbxtest::free_port_base());
    std::vector<std::string> argv = {std::string(SBX_BIN_DIR) + "/" + program};
    argv.insert(argv.end(), args.begin(), args.end());
    sbxtest::Child starter(argv, {}, out_, err_);
    starter_status_ = starter.wait(5000);
  }

  virtual ~DaemonProcess() {
    if (pid_ > 0 && status_ == -1) {
      kill(pid_, SIGTERM);
      if (wait_exit(5000) == -1) {
        kill(pid_, SIGKILL);
        wait_exit(5000);
      }
    }
  }
  DaemonProcess(const DaemonProcess &) = delete;
  DaemonProcess &operator=(const DaemonProcess &) = delete;

  int starter_status() const { return starter_status_; }

  // Waits for the daemon among the test process's children (it was re-parented to us) and takes
  // the first one of this program that no other owner has claimed. true when found.
  bool find_pid(int ms = 5000) {
    sbxtest::eventually(
        [&] {
          pid_ = unclaimed_child(program_);
          return pid_ > 0;
        },
        ms);
    if (pid_ > 0) claimed().push_back(pid_);
    return pid_ > 0;
  }

  pid_t pid() const { return pid_; }
  bool running() { return pid_ > 0 && wait_exit(0) == -1; }
  std::string out() const { return sbxtest::read_file(out_); }
  std::string err() const { return sbxtest::read_file(err_); }
  bool err_has(const std::string &text, int ms = 5000) const {
    return sbxtest::eventually([&] { return err().find(text) != std::string::npos; }, ms);
  }
  // The daemon's exit status (as from waitpid) once it ended within ms, else -1.
  int wait_exit(int ms) {
    if (pid_ <= 0) return -1;
    sbxtest::eventually(
        [&] {
          int st;
          if (status_ == -1 && waitpid(pid_, &st, WNOHANG) == pid_) status_ = st;
          return status_ != -1;
        },
        ms);
    return status_;
  }

 protected:
  // Ends the daemon at once (no stop sequence).
  void kill_now() {
    if (pid_ > 0 && status_ == -1) {
      kill(pid_, SIGKILL);
      wait_exit(5000);
    }
  }

 private:
  static std::vector<pid_t> &claimed() {
    static std::vector<pid_t> pids;
    return pids;
  }

  // A child of ours whose command name is program (as the kernel cuts it, 15 characters).
  static pid_t unclaimed_child(const std::string &program) {
    const std::string comm = program.substr(0, 15);
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string stat = sbxtest::read_file(entry.path() / "stat");
      size_t open = stat.find('('), close = stat.rfind(')');
      if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
        continue;
      if (stat.substr(open + 1, close - open - 1) != comm) continue;
      // After ") " come the state and the parent's id.
      pid_t ppid = std::atoi(stat.c_str() + stat.find(' ', close + 2) + 1);
      pid_t pid = std::atoi(name.c_str());
      if (ppid != getpid()) continue;
      bool taken = false;
      for (pid_t c : claimed()) taken = taken || c == pid;
      if (!taken) return pid;
    }
    return -1;
  }

  std::string program_, out_, err_;
  int starter_status_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
};

class PeerProcess : public DaemonProcess {
 public:
  explicit PeerProcess(const sbxtest::TempRoot &root, const std::string &tag = "peer")
      : DaemonProcess(root, "sbxfdtnpeerd", {}, tag) {}

  // A peer still running is killed; its queue would outlive it, so it goes too.
  ~PeerProcess() override {
    if (running()) {
      kill_now();
      int q = current_queue();
      if (q >= 0) msgctl(q, IPC_RMID, nullptr);
    }
  }

  // Waits until the start-up line is logged.
  bool started(int ms = 5000) {
    return find_pid(ms) && err_has("Started Veltra Foundation Agents Peer Manager", ms);
  }
};

}  // namespace peertest
