// A demo agent run as a real daemon against a fake peer, in a private root.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "runtime/obj.h"
#include "runtime/paths.h"
#include "tests/support/fixtures.h"
#include "tests/support/reaper.h"
#include "tools/fakepeer/fakepeer.h"

namespace agenttest {

inline const std::string DEMO = SBX_BIN_DIR "/sbxdemoagent";
inline const std::string SCALAR = "demo/scalar";
inline const std::string ROW = "demo/row.1";

// Items of demo/scalar.
enum { DEMO_TEXT, DEMO_LEVEL, DEMO_POLLS, DEMO_SPARE, SCALAR_ITEMS };

class AgentTest : public ::testing::Test {
 protected:
  ~AgentTest() override {
    // Processes first (the Reaper kills what is left), then the queue, then the root.
    reaper_.reset();
    peer_.reset();
  }

  fakepeer::FakePeer &start_peer() {
    peer_ = std::make_unique<fakepeer::FakePeer>();
    EXPECT_TRUE(peer_->ok());
    return *peer_;
  }
  fakepeer::FakePeer &peer() { return *peer_; }

  // Starts the demo agent; the launcher must exit 0 at once, leaving the daemon to us.
  void start_agent(std::vector<std::string> args) {
    args.insert(args.begin(), DEMO);
    std::vector<std::string> env = {"SBX_TRAP_MAIL_COMMAND=" SBX_SOURCE_DIR
                                    "/tools/fake-mailx.sh -s 'VELTRA Agent Trap Alert' root",
                                    "SBX_FAKE_MAIL_LOG=" + mail_log()};
    sbxtest::Child launcher(args, env, agent_log(), agent_log());
    int st = launcher.wait(5000);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "launcher status " << st;
    ASSERT_TRUE(sbxtest::eventually([&] { return !sbxtest::Reaper::children().empty(); }));
    daemon_ = sbxtest::Reaper::children().front();
  }

  // Starts the agent and waits for its registration with the (acknowledging) peer.
  void start_registered(std::vector<std::string> args = {"-p", "60"}) {
    start_peer();
    ASSERT_NO_FATAL_FAILURE(start_agent(std::move(args)));
    ASSERT_TRUE(peer().wait_connects(1));
    ASSERT_EQ(peer().connects()[0].mbox, daemon_);
  }

  pid_t daemon() const { return daemon_; }
  // The daemon's wait status once it ended, or -1.
  int wait_exit(int ms = 5000) { return reaper_->wait_exit(daemon_, ms); }
  bool alive() const { return kill(daemon_, 0) == 0; }

  std::string obj_path(const std::string &regname) const {
    return rt::suite_path(rt::REGISTRY_ROOT) + "/" + regname;
  }
  std::string file(const std::string &regname) const {
    return sbxtest::read_file(obj_path(regname));
  }
  // The STRING value or the 32-bit value of an item as the object file holds it.
  std::string text_item(const std::string &regname, int item) const {
    rt::obj_header *obj = rt::read_obj_file(obj_path(regname).c_str());
    if (obj == nullptr) return "<no file>";
    std::string v(rt::obj_item_text(&rt::obj_items(obj)[item]));
    std::free(obj);
    return v;
  }
  int32_t int_item(const std::string &regname, int item) const {
    rt::obj_header *obj = rt::read_obj_file(obj_path(regname).c_str());
    if (obj == nullptr) return INT32_MIN;
    int32_t v = rt::obj_item_i32(&rt::obj_items(obj)[item]);
    std::free(obj);
    return v;
  }

  std::string agent_log() const { return root_.root() + "/agent.log"; }
  std::string mail_log() const { return root_.root() + "/mail.log"; }
  bool log_has(const std::string &text) const {
    return sbxtest::read_file(agent_log()).find(text) != std::string::npos;
  }

  sbxtest::TempRoot root_;
  std::unique_ptr<sbxtest::Reaper> reaper_ = std::make_unique<sbxtest::Reaper>();
  std::unique_ptr<fakepeer::FakePeer> peer_;
  pid_t daemon_ = -1;
};

}  // namespace agenttest
