// sbxwebd under load on the whole SNMP road: for a minute ($SBX_LOAD_SECONDS), 200 clients that
// each keep their own session mix the server's static files, its login page (which echoes the
// client's own query value, escaped), the agent's pages (from cached data, and renders that ask
// SNMP again after a form flushed the data), logins and the settings form. Every answer is
// checked against what that client alone should see; afterwards the daemon's threads,
// descriptors and resident memory are back near where they were before the load.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/suite_road.h"
#include "tests/webagent/page_cell.h"
#include "tests/webagent/webd.h"
#include "tests/webserver/core/testhost.h"
#include "tools/webbench/reply.h"
#include "webserver/services/md5.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string HO_NAME = ".1.3.6.1.4.1.94761.11.2.2.1.0";  // vltHoName
const std::string HO_MEMORY = ".1.3.6.1.4.1.94761.11.2.13.1.0";

int load_seconds() {
  const char *s = std::getenv("SBX_LOAD_SECONDS");
  int n = s != nullptr ? std::atoi(s) : 0;
  return n > 0 && n <= 3600 ? n : 60;
}

std::string md5(const std::string &text) {
  char out[wssvc::MD5_HEX_SIZE];
  wssvc::MD5HexString(text.c_str(), out);
  return out;
}

using webbench::Reply;

// One request on its own connection; the answer read until the server closes.
Reply one_request(int port, const std::string &request) {
  int s = wbsotest::connect_to(port);
  if (s < 0) return Reply();
  std::string got;
  if (send(s, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()))
    got = wbsotest::read_all(s, 60000);  // agent pages queue behind one another
  close(s);
  return webbench::split_reply(got);
}

// A client with one session cookie, kept from answer to answer as a browser keeps it.
class Browser {
 public:
  explicit Browser(int port) : port_(port) {}

  Reply get(const std::string &path, const std::string &extra = "") {
    return send("GET " + path + " HTTP/1.0\r\n" + extra, "");
  }
  Reply post(const std::string &path, const std::string &body) {
    return send("POST " + path + " HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n",
                body);
  }

  // The login page's steps: the page gives the session cookie, whose token the login cookie
  // proves with the password's digest; the server then answers the login URL with 200.
  // The failed step's answer in *failure.
  bool login(const std::string &user, const std::string &password, Reply *failure) {
    Reply page = get("/vltlogin.htm");
    if (page.status != 200 || cookie_.size() < 68) {
      *failure = page;
      return false;
    }
    std::string head = cookie_.substr(0, 32) + "0002" + cookie_.substr(36, 32);
    cookie_ = head + md5(head + user + md5(user + ":" + password));
    Reply answer = get("/Proxy/LoginResponse", "Veltra-WBEM-UserName: " + user + "\r\n");
    if (answer.status == 200) return true;
    *failure = answer;
    return false;
  }
  const std::string &cookie() const { return cookie_; }

 private:
  Reply send(std::string head, const std::string &body) {
    head += "Host: 127.0.0.1\r\nUser-Agent: sbx-load\r\n";
    if (!cookie_.empty()) head += "Cookie: " + cookie_ + "\r\n";
    if (!body.empty()) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    Reply r = one_request(port_, head + "\r\n" + body);
    static const std::string SET = "\r\nSet-Cookie: Veltra-WBSD=";
    if (size_t at = r.head.find(SET); at != std::string::npos) {
      at += 14;  // past the header's name
      cookie_ = r.head.substr(at, r.head.find_first_of(";\r", at) - at);
    }
    return r;
  }

  int port_;
  std::string cookie_;  // "Veltra-WBSD=..."
};

using watest::cell;

struct Usage {
  int threads = 0;
  int fds = 0;
  long rss_kb = 0;
};

Usage usage_of(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  Usage u{wbsotest::count_entries(dir + "/task"), wbsotest::count_entries(dir + "/fd"), 0};
  std::string status = sbxtest::read_file(dir + "/status");
  if (size_t at = status.find("VmRSS:"); at != std::string::npos)
    u.rss_kb = std::atol(status.c_str() + at + 6);
  return u;
}

// What went wrong, counted per kind, with the first instance of each kept for the report.
class Faults {
 public:
  void add(const std::string &kind, const std::string &what) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto &k : kinds_)
      if (k.name == kind) {
        k.count++;
        return;
      }
    kinds_.push_back({kind, 1, what.substr(0, 1500)});
  }
  std::string report() const {
    std::string all;
    for (const auto &k : kinds_)
      all += k.name + ": " + std::to_string(k.count) + " times, first:\n" + k.first + "\n";
    return all;
  }
  bool empty() const { return kinds_.empty(); }

 private:
  struct Kind {
    std::string name;
    int count;
    std::string first;
  };
  std::mutex mutex_;
  std::vector<Kind> kinds_;
};

class WebdLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = road_.start_agent("sbxhostd", {"-p", "60"});
    ASSERT_TRUE(road_.answers(HO_MEMORY)) << host_->log() << road_.peer().log();
    ASSERT_NO_FATAL_FAILURE(webd_.start());
    ASSERT_TRUE(sbxtest::eventually([&] {
      return one_request(webd_.port(), "GET / HTTP/1.0\r\n\r\n").status;
    })) << webd_.log();
    std::string name = road_.run("snmpget", "2c", {"-Oqv", HO_NAME}).out;
    name = name.substr(0, name.find('\n'));
    if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
    host_name_ = name;
    webhead_ = sbxtest::read_file(webd_.agent_dir() + "/webhead.gif");
  }

  sbxtest::SuiteRoad road_;
  std::unique_ptr<sbxtest::Daemon> host_;
  watest::Webd webd_{road_};
  std::string host_name_;
  std::string webhead_;
};

struct Account {
  const char *name;
  const char *password;
};
const Account USER{"user", "garnov"}, OPERATOR{"operator", "lubvexon"},
    ADMINISTRATOR{"administrator", "brumfelkatsow"};

TEST_F(WebdLoad, TwoHundredClientsForAMinuteEachSeeTheirOwnPages) {
  // One round of every kind first: the pools, caches and threads the server keeps are made.
  {
    Browser warm(webd_.port());
    Reply failure;
    ASSERT_TRUE(warm.login(OPERATOR.name, OPERATOR.password, &failure)) << failure.head;
    ASSERT_EQ(warm.get("/webagent/webagent/index.tpl").status, 200);
    ASSERT_EQ(warm.get("/webagent/webagent/host.tpl").status, 200);
    Reply set = warm.post("/webagent/webagent/settings.tpl", "SNMPSET=1&vltHoSystemRole=warm");
    ASSERT_EQ(set.status, 200) << set.head << set.body;
    ASSERT_NE(set.body.find("value=\"warm\""), std::string::npos) << set.body;
    Reply home = warm.get("/");
    ASSERT_NE(home.body.find("var UserName = \"operator\";"), std::string::npos) << home.body;
    ASSERT_FALSE(webhead_.empty());
    ASSERT_TRUE(warm.get("/webhead.gif").body == webhead_);
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const Usage idle = usage_of(webd_.pid());

  constexpr int CLIENTS = 200;
  // A client waits between its requests as a browser's user would, an anonymous one longer;
  // under a sanitizer every request costs several times as much, and the minute holds fewer.
  const int scale = wbsotest::sanitized() ? 5 : 1;
  const auto pause = std::chrono::milliseconds(20 * scale);
  const auto anonymous_pause = std::chrono::milliseconds(500 * scale);
  Clock::time_point end;
  Faults faults;
  std::atomic<long> requests{0}, pages{0}, posts{0}, logins{0};

  auto check = [&](bool ok, const std::string &kind, int client, const Reply &r) {
    requests++;
    if (!ok)
      faults.add(kind, "client " + std::to_string(client) + ": " + std::to_string(r.status) + "\n" +
                           r.head + "\n" + r.body.substr(0, 600));
    return ok;
  };
  auto logged_in = [&](Browser &b, const Account &a, int client) {
    Reply home = b.get("/");
    check(home.status == 200 && home.body.find("var UserName = \"" + std::string(a.name) + "\";") !=
                                    std::string::npos,
          "session lost or mixed up", client, home);
  };

  // The server keeps at most 100 sessions and, when they are all taken, gives the one of an
  // anonymous caller used longest ago to the next newcomer; logged-in sessions are never taken
  // while in use. So at most 40 clients are logged in at a time, and the 160 anonymous ones
  // share what is left: their sessions come and go, and so may the anonymous session a login
  // starts from; that login fails, and the client tries again, as a user would.
  enum Role { STATIC, READER, POSTER, LOGINS };
  auto role_of = [](int c) {
    if (c % 10 == 6) return READER;
    if (c % 20 == 7) return POSTER;
    if (c % 20 == 17) return LOGINS;
    return STATIC;
  };
  std::atomic<long> login_retries{0};
  auto login = [&](Browser &b, const Account &a, int client) {
    logins++;
    Reply failure;
    for (int tries = 0; tries < 20; tries++) {
      if (b.login(a.name, a.password, &failure)) return true;
      login_retries++;
      std::this_thread::sleep_for(pause);
    }
    check(false, std::string("login as ") + a.name, client, failure);
    return false;
  };

  auto run = [&](int seconds) {
    end = Clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> clients;
    for (int c = 0; c < CLIENTS; c++) {
      clients.emplace_back([&, c] {
        Browser b(webd_.port());
        const Role role = role_of(c);
        // Readers of two accounts and writers of two: a page of another account's session shows.
        const Account &account = role == READER   ? (c % 20 < 10 ? USER : OPERATOR)
                                 : role == POSTER ? (c % 20 < 10 ? OPERATOR : ADMINISTRATOR)
                                                  : USER;
        if ((role == READER || role == POSTER) && !login(b, account, c)) return;
        for (int i = 0; Clock::now() < end; i++) {
          const std::string own = "c" + std::to_string(c) + "n" + std::to_string(i);
          switch (role) {
            case STATIC: {  // a static file, and the login page echoing this client's query
              if (i % 2 == 0) {
                Reply gif = b.get("/webhead.gif");
                check(gif.status == 200 && gif.body == webhead_, "static file", c, gif);
              } else {
                Reply page = b.get("/vltlogin.htm?RedirectUrl=" + own + "%3Cb%3E");
                check(page.status == 200 &&
                          page.body.find("var RedirectQueryString = \"RedirectUrl%253D" + own +
                                         "%3Cb%3E\";") != std::string::npos,
                      "login page echo", c, page);
              }
              break;
            }
            case READER: {  // the agent's pages: from cached data, or asked again after a form
              const char *path =
                  i % 2 ? "/webagent/webagent/host.tpl" : "/webagent/webagent/index.tpl";
              Reply page = b.get(path);
              pages++;
              check(page.status == 200 && page.body.find("</html>") != std::string::npos &&
                        (i % 2 || cell(page.body, "vltHoName") == host_name_),
                    std::string("agent page ") + path, c, page);
              if (i % 10 == 9) logged_in(b, account, c);
              break;
            }
            case POSTER: {  // the settings form: the page that answers shows this client's role
              Reply page =
                  b.post("/webagent/webagent/settings.tpl", "SNMPSET=1&vltHoSystemRole=" + own);
              posts++;
              check(page.status == 200 &&
                        page.body.find("name=\"vltHoSystemRole\" maxlength=\"64\" value=\"" + own +
                                       "\"") != std::string::npos,
                    "settings form", c, page);
              if (i % 10 == 9) logged_in(b, account, c);
              break;
            }
            case LOGINS: {  // a new browser logs in, and out again
              Browser fresh(webd_.port());
              if (!login(fresh, USER, c)) break;
              logged_in(fresh, USER, c);
              Reply out = fresh.get("/vltlogout.htm");
              check(out.status == 200 &&
                        out.body.find("var UserName = \"anonymous\";") != std::string::npos,
                    "logout", c, out);
              break;
            }
          }
          std::this_thread::sleep_for(role == STATIC ? anonymous_pause : pause);
        }
        // A logged-in session stays while in use, so the next run's logins would find no room.
        if (role == READER || role == POSTER) (void)b.get("/vltlogout.htm");
      });
    }
    for (auto &t : clients) t.join();
  };

  // The server keeps the memory pools of finished requests for reuse (for 30 minutes, unless
  // it is busy), as many as were in use at once: a short run of the same load reaches that
  // level, and the minute after it must not need more.
  run(5);
  auto settled = [&](Usage *u) {
    return sbxtest::eventually(
        [&] {
          *u = usage_of(webd_.pid());
          return u->threads <= idle.threads && u->fds <= idle.fds;
        },
        20000);
  };
  Usage before;
  EXPECT_TRUE(settled(&before));
  requests = pages = posts = logins = login_retries = 0;
  run(load_seconds());
  EXPECT_TRUE(faults.empty()) << faults.report();
  EXPECT_TRUE(webd_.running());
  // Every client made requests; the agent's pages and the form went on the whole minute.
  EXPECT_GT(requests.load(), CLIENTS * 5);
  EXPECT_GT(pages.load(), 20 * 5);
  EXPECT_GT(posts.load(), 20 * 5);

  // The request threads end and their descriptors close once the last answer is out.
  Usage after;
  EXPECT_TRUE(settled(&after)) << "threads " << idle.threads << " -> " << after.threads
                               << ", descriptors " << idle.fds << " -> " << after.fds;
  // Memory: the server keeps a 64 KB pool for each request that was live at once (up to 256)
  // for 30 minutes (their pages go back once they idle), and the allocator keeps what the
  // request threads' arenas held; beyond that the minute must not have grown it. A sanitizer's
  // allocator also keeps up to 256 MB of freed blocks in quarantine, and its shadow memory and
  // block records grow with the heap it has seen: there the bound only catches a runaway; the
  // normal build's bound is the real one.
  const long margin_kb = (wbsotest::sanitized() ? 512 * 1024 : 0) + 48 * 1024;
  EXPECT_LT(after.rss_kb, idle.rss_kb + margin_kb)
      << "resident " << idle.rss_kb << " kB -> " << after.rss_kb << " kB";
  // The server gives idle memory back in its once-a-second pass: a sample two seconds after the
  // last thread ended shows what it keeps.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const Usage later = usage_of(webd_.pid());
  std::printf(
      "%ld requests (%ld agent pages, %ld form posts, %ld logins, %ld tried again) in "
      "%d s; sbxwebd: %d threads, %d descriptors, %ld kB resident idle, %ld kB after a first "
      "5 s, %d, %d, %ld kB after, %ld kB 2 s later\n",
      requests.load(), pages.load(), posts.load(), logins.load(), login_retries.load(),
      load_seconds(), idle.threads, idle.fds, idle.rss_kb, before.rss_kb, after.threads, after.fds,
      after.rss_kb, later.rss_kb);
  RecordProperty("requests", static_cast<int>(requests.load()));
  RecordProperty("resident_kb_after", static_cast<int>(after.rss_kb));
  RecordProperty("resident_kb_later", static_cast<int>(later.rss_kb));
}

}  // namespace
