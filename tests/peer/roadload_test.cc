// The road under load, loopback only and bounded in time ($SBX_LOAD_SECONDS, default 60) and in
// count: concurrent snmpwalk loops over both groups and a stream of SETs. No request fails, every
// SET is either applied (the next GET shows it) or refused with the file left alone, and neither
// the peer nor the host agent grows in descriptors or (without the sanitizers) memory.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/paths.h"
#include "tests/support/alarm_rows.h"
#include "tests/support/suite_road.h"

namespace {

using sbxtest::ClientResult;
using Clock = std::chrono::steady_clock;

const std::string HO = ".1.3.6.1.4.1.94761.11";
const std::string ME = ".1.3.6.1.4.1.94761.10";
const std::string INTERVAL = ME + ".2.2.2.1.2.1";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

int load_seconds() {
  const char *s = std::getenv("SBX_LOAD_SECONDS");
  int n = s != nullptr ? std::atoi(s) : 0;
  return n > 0 && n <= 3600 ? n : 60;
}

struct Usage {
  long rss_kb = -1;
  int fds = -1;
};

int open_descriptors(pid_t pid) {
  int n = -1;
  std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR *d = opendir(fd_dir.c_str())) {
    n = 0;
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

// The descriptors are the fewest seen over half a second: a daemon in the middle of a poll holds
// a file or a pipe for a moment, which is no leak; a leaked one stays.
Usage usage_of(pid_t pid) {
  Usage u;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) u.rss_kb = std::atol(line.c_str() + 6);
  for (int i = 0; i < 10; ++i) {
    int n = open_descriptors(pid);
    if (n >= 0 && (u.fds < 0 || n < u.fds)) u.fds = n;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return u;
}

TEST(RoadLoad, ConcurrentWalksAndSetsForABoundedTime) {
  sbxtest::SuiteRoad road;
  auto host = road.start_agent("sbxhostd", {"-p", "1"});
  sbxtest::write_alarm_state(sbxtest::ALARM_ROWS_1_3);  // row 1 under modification
  auto alarms = road.start_agent("sbxalarmagent", {"-p", "1"});
  ASSERT_TRUE(road.answers(HO + ".2.13.1.0")) << road.peer().log();
  ASSERT_TRUE(road.answers(INTERVAL)) << road.peer().log();

  // Warm up, then take the starting figures.
  for (const std::string &g : {HO, ME}) ASSERT_EQ(road.run("snmpwalk", "2c", {g}).status, 0);
  const Usage peer0 = usage_of(road.peer().pid()), host0 = usage_of(host->pid());

  const auto end = Clock::now() + std::chrono::seconds(load_seconds());
  constexpr int WALKERS = 4, MAX_WALKS = 5000;
  std::atomic<int> walks{0}, walk_errors{0};
  std::vector<std::string> first_error(WALKERS);
  std::vector<std::thread> walkers;
  for (int w = 0; w < WALKERS; ++w)
    walkers.emplace_back([&, w] {
      const std::string &group = w % 2 ? ME : HO;
      while (Clock::now() < end && walks < MAX_WALKS) {
        // snmpd holds every request while a SET is in progress: a generous timeout.
        ClientResult r = road.run("snmpwalk", w < 2 ? "2c" : "1", {group}, 20);
        ++walks;
        bool ok = r.status == 0 && r.out.find(group + ".") != std::string::npos &&
                  r.out.find("Timeout") == std::string::npos &&
                  r.out.find("No Such") == std::string::npos;
        if (!ok && walk_errors++ == 0)
          first_error[w] = "status " + std::to_string(r.status) + ": " + r.out;
      }
    });

  int sets = 0, applied = 0, refused = 0, lost = 0;
  for (int v = 10; Clock::now() < end && sets < 2000; v = v % 90 + 11) {
    const std::string value = std::to_string(v);
    ClientResult r = road.run("snmpset", "2c", {INTERVAL, "i", value}, 15, true);
    ++sets;
    if (r.status == 0 && r.out.find("INTEGER: " + value) != std::string::npos) {
      bool shown = sbxtest::eventually(
          [&] {
            return road.run("snmpget", "2c", {INTERVAL}).out.find("INTEGER: " + value) !=
                   std::string::npos;
          },
          5000);
      shown ? ++applied : ++lost;
    } else {
      ++refused;
      ADD_FAILURE() << "SET " << value << " refused: " << r.out;
    }
  }
  for (auto &t : walkers) t.join();

  EXPECT_EQ(walk_errors.load(), 0) << [&] {
    std::string all;
    for (const auto &e : first_error) all += e;
    return all;
  }();
  EXPECT_GT(walks.load(), WALKERS);
  EXPECT_EQ(lost, 0) << "SETs answered as applied that never showed";
  EXPECT_EQ(applied + refused, sets);
  EXPECT_TRUE(road.peer().running());
  EXPECT_TRUE(host->running());
  EXPECT_TRUE(alarms->running());

  const Usage peer1 = usage_of(road.peer().pid()), host1 = usage_of(host->pid());
  EXPECT_EQ(peer1.fds, peer0.fds);
  EXPECT_EQ(host1.fds, host0.fds);
  if (!SANITIZED) {
    EXPECT_LT(peer1.rss_kb - peer0.rss_kb, 1024) << peer0.rss_kb << " kB -> " << peer1.rss_kb;
    EXPECT_LT(host1.rss_kb - host0.rss_kb, 1024) << host0.rss_kb << " kB -> " << host1.rss_kb;
  }
  RecordProperty("walks", walks.load());
  RecordProperty("sets", sets);
}

}  // namespace
