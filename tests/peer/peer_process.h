// A real sbxfdtnpeerd for tests, started below the test's temporary root.
//
// The daemon detaches from its starter, so the test process makes itself a child subreaper: the
// daemon is re-parented to it and its exit status can be collected. The owner kills a daemon
// still running when it dies and removes the queue it may have left behind.
#pragma once

#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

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

class PeerProcess {
 public:
  // out and err are the daemon's stdout and stderr files (appended to).
  explicit PeerProcess(const sbxtest::TempRoot &root, const std::string &tag = "peer")
      : out_(root.root() + "/" + tag + ".out"), err_(root.root() + "/" + tag + ".err") {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Peers of parallel tests must not share the router link's ports.
    if (!sbxtest::file_exists(root.suite() + "/opt/veltra/sbx.conf"))
      sbxtest::write_port_base(root.suite(), sbxtest::free_port_base());
    sbxtest::Child starter({std::string(SBX_BIN_DIR) + "/sbxfdtnpeerd"}, {}, out_, err_);
    starter_status_ = starter.wait(5000);
  }

  ~PeerProcess() {
    if (pid_ > 0 && status_ == -1) {
      kill(pid_, SIGKILL);
      wait_exit(5000);
      int q = current_queue();
      if (q >= 0) msgctl(q, IPC_RMID, nullptr);
    }
  }
  PeerProcess(const PeerProcess &) = delete;
  PeerProcess &operator=(const PeerProcess &) = delete;

  int starter_status() const { return starter_status_; }

  // Waits for the daemon's first log line and takes its process id from it. true when found.
  bool find_pid(int ms = 5000) {
    static const std::regex line(R"(sbxfdtnpeerd\[([0-9]+)\]: )");
    sbxtest::eventually(
        [&] {
          std::smatch m;
          std::string text = err();
          if (std::regex_search(text, m, line)) pid_ = std::atoi(m[1].str().c_str());
          return pid_ > 0;
        },
        ms);
    return pid_ > 0;
  }

  // Waits until the start-up line is logged.
  bool started(int ms = 5000) {
    return find_pid(ms) && sbxtest::eventually(
                               [&] {
                                 return err().find("Started Veltra Foundation Agents Peer Manager") !=
                                        std::string::npos;
                               },
                               ms);
  }

  pid_t pid() const { return pid_; }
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

 private:
  std::string out_, err_;
  int starter_status_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
};

}  // namespace peertest
