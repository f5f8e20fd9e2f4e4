// The sbxwebd daemon as the daemon tests run it on the whole SNMP road: the project's data files
// as built, installed below the road's suite root as make run installs them, and the daemon on
// a free loopback port of its own.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/reaper.h"
#include "tests/support/suite_road.h"
#include "tests/webagent/tcp_port.h"

namespace watest {

class Webd {
 public:
  // Installs the data files; the daemon waits for start().
  explicit Webd(const sbxtest::SuiteRoad &road)
      : log_path_(road.root().root() + "/webd.log"),
        agent_dir_(road.root().suite() + "/opt/veltra/webagent"),
        config_base_(road.root().suite() + "/var/spool/veltra/wbem") {
    sbxtest::mkdirs(agent_dir_);
    std::filesystem::copy(std::string(SBX_BIN_DIR) + "/../data", agent_dir_,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
  }
  ~Webd() { stop(); }
  Webd(const Webd &) = delete;
  Webd &operator=(const Webd &) = delete;

  // Starts sbxwebd with args on the port: its starter must report the start (status 0) within
  // ms, the daemon it leaves behind is adopted by the road's reaper, and it must listen within
  // ms. A failure is a fatal failure of the test.
  void start(const std::vector<std::string> &args = {}, int ms = 20000) {
    std::vector<std::string> argv = {std::string(SBX_BIN_DIR) + "/sbxwebd"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<pid_t> before = sbxtest::Reaper::children();
    sbxtest::Child starter(argv, {"SBX_WEB_PORT=" + std::to_string(port_)}, log_path_, log_path_);
    int status = starter.wait(ms);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << log();
    for (pid_t p : sbxtest::Reaper::children())
      if (std::find(before.begin(), before.end(), p) == before.end()) pid_ = p;
    ASSERT_GT(pid_, 0) << log();
    ASSERT_TRUE(sbxtest::eventually([&] { return listening(port_); }, ms)) << log();
  }
  // Kills it (the road's reaper adopted it: it is our child) and waits for its end; true when
  // it ended or was not running.
  bool stop(int ms = 10000) {
    if (pid_ <= 0) return true;
    kill(pid_, SIGKILL);
    bool ended = sbxtest::eventually(
        [&] {
          pid_t r = waitpid(pid_, nullptr, WNOHANG);
          return r == pid_ || r < 0;
        },
        ms);
    pid_ = -1;
    return ended;
  }

  pid_t pid() const { return pid_; }
  // True while it runs; one that ended is reaped.
  bool running() {
    if (pid_ <= 0) return false;
    if (waitpid(pid_, nullptr, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
  }
  int port() const { return port_; }
  const std::string &agent_dir() const { return agent_dir_; }
  const std::string &config_base() const { return config_base_; }
  std::string log() const { return sbxtest::read_file(log_path_); }

 private:
  std::string log_path_, agent_dir_, config_base_;
  int port_ = sbxtest::free_port(false);
  pid_t pid_ = -1;
};

}  // namespace watest
