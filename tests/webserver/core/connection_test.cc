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

TEST(Connections, BeyondThePoolLimitNewConnectionsAreClosedAndTheServerRecovers) {
  Host h = start_own_port();
  ASSERT_NE(h.port, 0);
  // Connections that send nothing each hold a request and its pool group.
  std::vector<int> held;
  for (int i = 0; i < 80; i++) {
    int s = wbsotest::connect_to(h.port);
    ASSERT_GE(s, 0);
    held.push_back(s);
  }
  // The connections beyond the limit were closed at once, without an answer.
  std::vector<pollfd> waits;
  for (int s : held) waits.push_back({s, POLLIN, 0});
  int closed = 0;
  ASSERT_TRUE(sbxtest::eventually([&] {
    if (poll(waits.data(), waits.size(), 0) < 0) return false;
    closed = 0;
    for (const pollfd &p : waits)
      if (p.revents & (POLLIN | POLLHUP)) closed++;
    return closed >= 80 - static_cast<int>(wscore::MAX_SERVER_POOLS);
  }));
  for (const pollfd &p : waits)
    if (p.revents & (POLLIN | POLLHUP)) {
      EXPECT_EQ(wbsotest::read_all(p.fd, 100), "");
    }
  EXPECT_EQ(wbsotest::http_get(h.port, "/echo/over"), "");
  EXPECT_NE(h.debug_text().find("Lot of memory held"), std::string::npos);
  for (int s : held) close(s);
  // Once the load ends the idle memory is released and requests are served again.
  EXPECT_TRUE(sbxtest::eventually(
      [&] { return wbsotest::http_get(h.port, "/echo/back").find("200 OK") != std::string::npos; },
      30000));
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
