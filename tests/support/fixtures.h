// Fixtures shared by every test program: a private temporary root, free loopback ports and an
// owner for child processes, so tests can run in parallel and leave nothing behind.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace sbxtest {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it when the owner dies.
// With set_env, SBX_ROOT and SBX_HOSTROOT point at root()/suite and root()/host while it lives.
// The suite's mail queue is keyed by ftok of its anchor directory, which keeps only 16 bits of
// the inode: the root makes the anchor and claims its key among all test processes of this
// machine while it lives, making the anchor anew while another root holds the key or a queue
// is left on it, so that parallel tests never share a queue.
class TempRoot {
 public:
  explicit TempRoot(bool set_env = true);
  ~TempRoot();
  TempRoot(const TempRoot &) = delete;
  TempRoot &operator=(const TempRoot &) = delete;

  const std::string &root() const { return root_; }
  std::string suite() const { return root_ + "/suite"; }
  std::string host() const { return root_ + "/host"; }

  // Writes a file below the root (parents created), e.g. write("host/proc/stat", "...").
  void write(const std::string &rel, const std::string &content) const;
  // The paths below suite() besides the queue anchor the root made and its parents.
  std::vector<std::string> suite_made() const;

 private:
  std::string root_;
  bool set_env_;
  int key_claim_ = -1;  // holds the lock on the anchor's key
};

// Makes the anchor directory and claims its queue key in the claim file of tmp_dir, making the
// anchor anew while another claim holds the key or a queue is on it. The descriptor that holds
// the claim (closing it ends the claim), or -1 when the claim file cannot be had (the key is
// then only checked free of a queue).
int claim_queue_key(const std::string &tmp_dir, const std::string &anchor);

// Reads a whole file; "" when it cannot be read.
std::string read_file(const std::string &path);
bool file_exists(const std::string &path);
void mkdirs(const std::string &path);
// Dates a file an hour back: the web server gives a file changed within the current second no
// date to be asked again with.
void make_old(const std::string &path);

// A port below the range of client ports that was free a moment ago (UDP or TCP as asked).
int free_port(bool udp);

// A child process started with execv; killed (SIGTERM, then SIGKILL) and reaped by the owner.
class Child {
 public:
  Child() = default;
  Child(const std::vector<std::string> &argv, const std::vector<std::string> &env = {},
        const std::string &stdout_path = "", const std::string &stderr_path = "");
  ~Child();
  Child(Child &&o) noexcept;
  Child &operator=(Child &&o) noexcept;

  pid_t pid() const { return pid_; }
  bool running();
  // Sends sig and waits up to ms for the exit; the exit status (as from waitpid), or -1.
  int stop(int sig, int ms = 5000);
  int wait(int ms);

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// Polls cond every 10 ms for up to ms; true as soon as it holds.
template <typename F>
bool eventually(F cond, int ms = 5000);

}  // namespace sbxtest

#include <chrono>
#include <thread>

template <typename F>
bool sbxtest::eventually(F cond, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (true) {
    if (cond()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
