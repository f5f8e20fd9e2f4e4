#include "webserver/core/connection.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/webserver/core/testhost.h"

namespace {

using wbsotest::Host;
using wbsotest::sanitized;
using wbsotest::start_host;

Host start_own_port() {
  return start_host({"-f", "0", "-p", std::to_string(sbxtest::free_port(false)), "-d", "<i>"});
}

std::string proc_dir(const Host &h) { return "/proc/" + std::to_string(h.child.pid()); }

int thread_count(const Host &h) { return wbsotest::count_entries(proc_dir(h) + "/task"); }
int fd_count(const Host &h) { return wbsotest::count_entries(proc_dir(h) + "/fd"); }

// User and system time of the process in clock ticks.
long cpu_ticks(const Host &h) {
  std::string stat = sbxtest::read_file(proc_dir(h) + "/stat");
  size_t at = stat.rfind(')');
  if (at == std::string::npos) return -1;
  std::istringstream fields(stat.substr(at + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> f; i++) {
    if (i == 14) utime = atol(f.c_str());
    if (i == 15) {
      stime = atol(f.c_str());
      break;
    }
  }
  return utime + stime;
}

TEST(Connections, FiftyClientsFiveThousandRequestsNoLeaks) {
  Host h = start_own_port();
  ASSERT_NE(h.port, 0);
  std::string before = wbsotest::http_get(h.port, "/echo/stats");
  ASSERT_TRUE(sbxtest::eventually([&] {
    return wbsotest::stat_value(wbsotest::http_get(h.port, "/echo/stats"), "active") == 1;
  }));
  long pools_before = wbsotest::stat_value(before, "pools");
  int threads_before = thread_count(h);
  int fds_before = fd_count(h);

  constexpr int CLIENTS = 50, EACH = 100;
  std::atomic<int> served{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < CLIENTS; c++) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < EACH; i++) {
        std::string path = "/echo/c" + std::to_string(c) + "?i=" + std::to_string(i);
        std::string got = wbsotest::http_get(h.port, path);
        if (got.find("200 OK") != std::string::npos &&
            got.find("\r\n\r\nGET\n/echo/c" + std::to_string(c) + "\ni=" + std::to_string(i) +
                     "\n") != std::string::npos)
          served++;
      }
    });
  }
  for (auto &t : clients) t.join();
  EXPECT_EQ(served.load(), CLIENTS * EACH);

  // Every request thread ends and every descriptor is closed once the last answer went out.
  EXPECT_TRUE(sbxtest::eventually([&] { return thread_count(h) <= threads_before; }))
      << thread_count(h) << " threads, " << threads_before << " before";
  EXPECT_TRUE(sbxtest::eventually([&] { return fd_count(h) <= fds_before; }))
      << fd_count(h) << " descriptors, " << fds_before << " before";
  std::string after = wbsotest::http_get(h.port, "/echo/stats");
  EXPECT_EQ(wbsotest::stat_value(after, "active"), 1);  // the stats request itself
  // Cleared groups stay for reuse; a leak would hold one per request.
  EXPECT_LE(wbsotest::stat_value(after, "pools"), pools_before + 2 * CLIENTS);
}

TEST(Connections, AtTheLimitTheLongestWaitingHeadMakesRoom) {
  Host h = start_own_port();
  ASSERT_NE(h.port, 0);
  // Connections that send nothing each hold a request thread waiting for its head.
  constexpr int EXTRA = 20;
  const int total = static_cast<int>(wscore::MAX_ACTIVE_REQUESTS) + EXTRA;
  std::vector<int> held;
  for (int i = 0; i < total; i++) {
    int s = wbsotest::connect_to(h.port);
    ASSERT_GE(s, 0);
    held.push_back(s);
    if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Every connection beyond the limit closed one that waited longer, without an answer: the
  // first ones go, the newest stay.
  std::vector<pollfd> waits;
  for (int s : held) waits.push_back({s, POLLIN, 0});
  ASSERT_TRUE(sbxtest::eventually([&] {
    if (poll(waits.data(), waits.size(), 0) < 0) return false;
    int closed = 0;
    for (const pollfd &p : waits)
      if (p.revents & (POLLIN | POLLHUP)) closed++;
    return closed >= EXTRA;
  }));
  EXPECT_TRUE(waits[0].revents & (POLLIN | POLLHUP));
  EXPECT_EQ(wbsotest::read_all(held[0], 100), "");
  EXPECT_FALSE(waits[total - 1].revents & (POLLIN | POLLHUP));
  // A client with a whole request is still served, and so is the newest waiting one.
  EXPECT_NE(wbsotest::http_get(h.port, "/echo/over").find("200 OK"), std::string::npos);
  std::string req = "GET /echo/last HTTP/1.0\r\n\r\n";
  send(held[total - 1], req.data(), req.size(), MSG_NOSIGNAL);
  EXPECT_NE(wbsotest::read_all(held[total - 1]).find("200 OK"), std::string::npos);
  for (int s : held) close(s);
  EXPECT_TRUE(sbxtest::eventually([&] {
    return wbsotest::stat_value(wbsotest::http_get(h.port, "/echo/stats"), "active") == 1;
  }));
}

TEST(Connections, TwoHundredClientsTwentyThousandRequestsNoFailure) {
  Host h = start_own_port();
  ASSERT_NE(h.port, 0);
  constexpr int CLIENTS = 200, EACH = sanitized() ? 20 : 100;
  std::atomic<int> served{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < CLIENTS; c++) {
    clients.emplace_back([&] {
      for (int i = 0; i < EACH; i++)
        if (wbsotest::http_get(h.port, "/echo/x").find("200 OK") != std::string::npos) served++;
    });
  }
  for (auto &t : clients) t.join();
  EXPECT_EQ(served.load(), CLIENTS * EACH);
}

// Clients that send their head one byte at a time, opening a new connection when the server
// closes theirs: as many as asked, for as long as the flag is set.
class SlowClients {
 public:
  SlowClients(int port, int count) : port_(port) {
    for (int i = 0; i < count; i++) sockets_.push_back(wbsotest::connect_to(port_));
    thread_ = std::thread([this] { run(); });
  }
  ~SlowClients() {
    stop_ = true;
    thread_.join();
    for (int s : sockets_)
      if (s >= 0) close(s);
  }
  SlowClients(const SlowClients &) = delete;
  SlowClients &operator=(const SlowClients &) = delete;

 private:
  void run() {
    while (!stop_) {
      for (int &s : sockets_) {
        if (s < 0 || send(s, "G", 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
          if (s >= 0) close(s);
          s = wbsotest::connect_to(port_);
        }
      }
      for (int i = 0; i < 10 && !stop_; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  int port_;
  std::vector<int> sockets_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(Connections, ANormalClientIsServedWithinASecondThroughASlowClientAttack) {
  Host h = start_own_port();
  ASSERT_NE(h.port, 0);
  SlowClients attack(h.port, 500);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // every slow client is in
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
  int requests = 0;
  while (std::chrono::steady_clock::now() < until) {
    auto begin = std::chrono::steady_clock::now();
    std::string got = wbsotest::http_get(h.port, "/echo/normal");
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - begin);
    EXPECT_NE(got.find("200 OK"), std::string::npos) << "request " << requests;
    EXPECT_LT(took.count(), sanitized() ? 4000 : 1000) << "request " << requests;
    requests++;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

long resident_kb(const Host &h) {
  std::string status = sbxtest::read_file(proc_dir(h) + "/status");
  size_t at = status.find("VmRSS:");
  return at == std::string::npos ? -1 : atol(status.c_str() + at + 6);
}

TEST(Connections, HeaderFloodsAreCheapAndLeaveNoMemoryBehind) {
  Host h = start_own_port();
  ASSERT_NE(h.port, 0);
  auto flood_of = [](int headers) {
    std::string flood = "GET /echo/f HTTP/1.0\r\n";
    for (int i = 0; i < headers; i++) flood += "X-Header-" + std::to_string(i) + ": v\r\n";
    return flood + "\r\n";
  };
  const std::string big = flood_of(5000), small = flood_of(1000);
  auto one_flood = [&](const std::string &flood) {
    int s = wbsotest::connect_to(h.port);
    if (s < 0) return std::string();
    send(s, flood.data(), flood.size(), MSG_NOSIGNAL);
    std::string got = wbsotest::read_all(s);
    close(s);
    return got;
  };
  for (int i = 0; i < 5; i++) EXPECT_EQ(one_flood(big).substr(0, 12), "HTTP/1.0 413");
  long rss_before = resident_kb(h);
  for (int i = 0; i < 40; i++) EXPECT_EQ(one_flood(big).substr(0, 12), "HTTP/1.0 413") << i;
  // A sanitizer keeps freed memory in quarantine for a while (its leak check covers what is
  // never freed), and every 413 page renders the default page with its tags.
  EXPECT_LT(resident_kb(h) - rss_before, sanitized() ? 32768 : 4096) << rss_before << " kB before";
  // The cost of a flood grows with its header count, not faster: floods of 5,000 headers cost
  // under 10 times as much each as floods of 1,000 (5 times at most plus the fixed cost of a
  // request; a list walked at every header would make it 25). Batches of both alternate, so the
  // machine's load weighs on them alike.
  constexpr int ROUNDS = 4, BIG = 10, SMALL = 50;
  long big_ticks = 0, small_ticks = 0;
  for (int round = 0; round < ROUNDS; round++) {
    long t0 = cpu_ticks(h);
    for (int i = 0; i < BIG; i++) EXPECT_EQ(one_flood(big).substr(0, 12), "HTTP/1.0 413") << i;
    long t1 = cpu_ticks(h);
    for (int i = 0; i < SMALL; i++) EXPECT_EQ(one_flood(small).substr(0, 12), "HTTP/1.0 413");
    big_ticks += t1 - t0;
    small_ticks += cpu_ticks(h) - t1;
  }
  EXPECT_LT(big_ticks * SMALL, 10 * BIG * std::max(small_ticks, 1L))
      << big_ticks << " ticks for " << ROUNDS * BIG << " floods of 5,000 headers, " << small_ticks
      << " for " << ROUNDS * SMALL << " of 1,000";
}

TEST(Connections, AcceptSurvivesRunningOutOfDescriptors) {
  Host h = start_own_port();
  ASSERT_NE(h.port, 0);
  ASSERT_NE(wbsotest::http_get(h.port, "/echo/a").find("200 OK"), std::string::npos);
  int threads = thread_count(h);
  rlimit old{};
  ASSERT_EQ(prlimit(h.child.pid(), RLIMIT_NOFILE, nullptr, &old), 0);
  rlimit lim = old;
  lim.rlim_cur = static_cast<rlim_t>(fd_count(h) + 2);
  ASSERT_EQ(prlimit(h.child.pid(), RLIMIT_NOFILE, &lim, nullptr), 0);
  std::vector<int> held;
  for (int i = 0; i < 6; i++) {  // the last ones wait in the backlog: accept fails with EMFILE
    int s = wbsotest::connect_to(h.port);
    ASSERT_GE(s, 0);
    held.push_back(s);
  }
  // While accept keeps failing it backs off instead of spinning.
  long before = cpu_ticks(h);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_LT(cpu_ticks(h) - before, sysconf(_SC_CLK_TCK) / 5);
  for (int s : held) close(s);
  ASSERT_EQ(prlimit(h.child.pid(), RLIMIT_NOFILE, &old, nullptr), 0);
  EXPECT_TRUE(sbxtest::eventually(
      [&] { return wbsotest::http_get(h.port, "/echo/b").find("200 OK") != std::string::npos; }));
  EXPECT_TRUE(sbxtest::eventually([&] { return thread_count(h) <= threads; }));
}

TEST(Connections, UnknownUrlAndMalformedRequestLine) {
  Host h = start_own_port();
  ASSERT_NE(h.port, 0);
  EXPECT_NE(wbsotest::http_get(h.port, "/nowhere").find("404"), std::string::npos);
  int s = wbsotest::connect_to(h.port);
  ASSERT_GE(s, 0);
  // No method: no extension of the host takes it, so the connection closes unanswered.
  const char bad[] = "NOSPACE\r\n\r\n";
  ASSERT_EQ(send(s, bad, sizeof bad - 1, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof bad - 1));
  EXPECT_EQ(wbsotest::read_all(s), "");
  close(s);
  // A client that goes away before its request is complete costs nothing.
  s = wbsotest::connect_to(h.port);
  ASSERT_GE(s, 0);
  send(s, "GET /echo", 9, MSG_NOSIGNAL);
  close(s);
  EXPECT_NE(wbsotest::http_get(h.port, "/echo/z").find("200 OK"), std::string::npos);
}

}  // namespace
