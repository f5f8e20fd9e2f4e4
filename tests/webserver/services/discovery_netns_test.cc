// Discovery between two real server processes, each in a network namespace of its own, joined by
// a veth pair: each process announces itself by broadcast on UDP 2301 of its own namespace, the
// lower address of the segment is elected master and posts the segment's table to its
// management server, and each announcement carries the sender's management server to the other
// side. Making namespaces needs root with CAP_NET_ADMIN and iproute2; elsewhere the tests skip.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/fd.h"
#include "tests/support/fixtures.h"
#include "tests/webserver/core/testhost.h"
#include "tests/webserver/services/page_lists.h"
#include "tests/webserver/services/script_server.h"
#include "webserver/services/discovery.h"

namespace {

using wssvctest::list_items;
using wssvctest::ScriptServer;

// The bounded waits: a sanitized server starts and answers several times slower.
constexpr int WAIT_MS = wbsotest::sanitized() ? 30000 : 10000;

std::string ip_tool() {
  for (const char *p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

// Runs a shell command; its exit status (0 for success) and, in out, what it printed.
int run(const std::string &command, std::string *out = nullptr) {
  std::string text;
  FILE *p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int status = pclose(p);
  if (out) *out = text;
  return status;
}

// Polls cond every 200 ms (each poll may start processes) for up to ms; true once it holds.
bool within(int ms, const std::function<bool()> &cond) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (cond()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

uint32_t host_order(const std::string &dotted) { return ntohl(inet_addr(dotted.c_str())); }

// Two network namespaces joined by a veth pair, one end with its address in each; both (and the
// pair with them) are removed when the owner goes, after the processes in them have ended.
class NamespacePair {
 public:
  // Addresses as "a.b.c.d", each on a /24.
  NamespacePair(const std::string &address_a, const std::string &address_b)
      : ip_(ip_tool()), address_{address_a, address_b} {
    std::string id = std::to_string(getpid());
    for (int i = 0; i < 2; i++) {
      name_[i] = "sbxdisc" + id + (i ? "b" : "a");
      link_[i] = "sbxd" + id + (i ? "b" : "a");
    }
    if (geteuid() != 0) {
      error_ = "network namespaces need root";
      return;
    }
    if (ip_.empty()) {
      error_ = "no ip command (iproute2)";
      return;
    }
    for (int i = 0; i < 2 && error_.empty(); i++) {
      if (!step("netns add " + name_[i])) break;
      made_[i] = true;
    }
    if (!error_.empty()) return;
    if (!step("link add " + link_[0] + " netns " + name_[0] + " type veth peer name " + link_[1] +
              " netns " + name_[1]))
      return;
    for (int i = 0; i < 2; i++)
      if (!step("-n " + name_[i] + " addr add " + address_[i] + "/24 dev " + link_[i]) ||
          !step("-n " + name_[i] + " link set " + link_[i] + " up") ||
          !step("-n " + name_[i] + " link set lo up"))
        return;
    std::string out;
    for (int i = 0; i < 2; i++)
      if (run(exec(i) + " true", &out) != 0) {
        error_ = "cannot run a process in a namespace: " + out;
        return;
      }
  }
  ~NamespacePair() {
    std::string ignored;
    if (made_[0]) run(ip_ + " -n " + name_[0] + " link del " + link_[0], &ignored);
    for (int i = 0; i < 2; i++)
      if (made_[i]) run(ip_ + " netns del " + name_[i], &ignored);
  }
  NamespacePair(const NamespacePair &) = delete;
  NamespacePair &operator=(const NamespacePair &) = delete;

  // Why the pair could not be made; empty when it is ready.
  const std::string &error() const { return error_; }
  const std::string &address(int i) const { return address_[i]; }
  // The words that run a command in namespace i.
  std::vector<std::string> runner(int i) const { return {ip_, "netns", "exec", name_[i]}; }
  std::string exec(int i) const { return ip_ + " netns exec " + name_[i]; }

  // Runs make with this thread in namespace i: the sockets it makes stay in that namespace.
  template <typename F>
  auto inside(int i, F make) {
    rt::Fd own(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
    rt::Fd target(open(("/run/netns/" + name_[i]).c_str(), O_RDONLY | O_CLOEXEC));
    bool entered = own.get() >= 0 && target.get() >= 0 && setns(target.get(), CLONE_NEWNET) == 0;
    EXPECT_TRUE(entered) << "cannot enter namespace " << name_[i];
    auto made = make();
    if (entered && setns(own.get(), CLONE_NEWNET) != 0) std::abort();  // no way back
    return made;
  }

 private:
  bool step(const std::string &args) {
    std::string out;
    if (run(ip_ + " " + args, &out) == 0) return true;
    error_ = "ip " + args + ": " + out;
    return false;
  }

  std::string ip_;
  std::string address_[2];
  std::string name_[2], link_[2];
  bool made_[2] = {false, false};
  std::string error_;
};

// One server process in namespace i with ActiveDiscovery and DiscoveryMaster on, on the primary
// port (discovery runs only there), with a page that shows the discovery and management-server
// lists.
wbsotest::Host start_in(const NamespacePair &net, int i, const std::string &options = "") {
  auto root = std::make_unique<sbxtest::TempRoot>(false);
  std::string ext = wbsotest::install_pages(*root);
  root->write("ext/lists.frm",
              "<html>\n<!.ObjectDiscoveryData>\n<!.ObjectManagementServers>\n</html>\n");
  std::string ini = sbxtest::read_file(ext + "/vltwbsd.ini");
  root->write("ext/vltwbsd.ini",
              ini + "ActiveDiscovery=enabled\nDiscoveryMaster=enabled\n" + options);
  return wbsotest::start_host({"-x", ext}, std::move(root), net.runner(i));
}

// True once the process has its discovery monitor's socket: UDP 2301 on every address of its
// namespace (the process's own view of /proc/net).
bool monitor_bound(wbsotest::Host &h) {
  std::string udp = sbxtest::read_file("/proc/" + std::to_string(h.child.pid()) + "/net/udp");
  return udp.find(" 00000000:08FD ") != std::string::npos;
}

std::string page(const NamespacePair &net, int i) {
  std::string out;
  run(net.exec(i) + " curl -sS --max-time 5 'http://127.0.0.1:2301/lists.htm'", &out);
  return out;
}

// Reads the page of namespace i into seen until holds(seen), for a bounded time; whether it held.
bool page_until(const NamespacePair &net, int i, std::string *seen,
                const std::function<bool(const std::string &)> &holds) {
  return within(WAIT_MS, [&] {
    *seen = page(net, i);
    return holds(*seen);
  });
}

// Registers the management server HostName=name on port with the process of namespace i, from
// that namespace's own address (the address the server keeps for it). What the server answered.
std::string register_with(const NamespacePair &net, int i, const std::string &name, int port) {
  std::string out;
  run(net.exec(i) + " curl -sS --max-time 15 'http://" + net.address(i) +
          ":2301/Proxy/RegisterWBSA?IPAddress=" + net.address(i) + "&Port=" + std::to_string(port) +
          "&HostName=" + name + "'",
      &out);
  return out;
}

// The discovery item of address in a page (fields: Address, Type, Name, Id, Interval, Update,
// Broadcast, Check, Threshold, State, Master, Reachable); empty when there is none.
std::vector<std::string> discovered(const std::string &text, const std::string &address) {
  for (auto &item : list_items(text, "DiscoveryData"))
    if (item.size() == 12 && item[0] == std::to_string(host_order(address))) return item;
  return {};
}

// The management-server item called host in a page (fields: Adapter, Address, Group, HostName,
// IpAddress, IpPort, Url, Time, Status, Registration, Reachable); empty when there is none.
std::vector<std::string> management_server(const std::string &text, const std::string &host) {
  for (auto &item : list_items(text, "ManagementServers"))
    if (item.size() == 11 && item[3] == "\"" + host + "\"") return item;
  return {};
}

// The Master field (the sender's discovery state) of address's item, "none" without one.
std::string master_state(const std::string &text, const std::string &address) {
  auto item = discovered(text, address);
  return item.empty() ? "none" : item[10];
}

uint32_t type_of(const std::vector<std::string> &item) {
  return static_cast<uint32_t>(std::stoul(item[1]));
}

std::string body_of(const std::string &request) {
  size_t at = request.find("\r\n\r\n");
  return at == std::string::npos ? "" : request.substr(at + 4);
}

// Starts the process of namespace i and waits for its discovery monitor.
void start_and_wait(const NamespacePair &net, int i, wbsotest::Host *h,
                    const std::string &options = "") {
  *h = start_in(net, i, options);
  ASSERT_EQ(h->port, 2301) << sbxtest::read_file(h->root->root() + "/host.err");
  ASSERT_TRUE(within(WAIT_MS, [&] { return monitor_bound(*h); })) << "no discovery monitor";
}

// Two systems, A and B, on a namespace pair: a process in each namespace and three management
// servers that accept every post, ms_a1 and ms_a2 in A's namespace, ms_b in B's. All of it goes
// before the pair does.
class DiscoveryNamespaces : public ::testing::Test {
 protected:
  // Makes the pair; false when namespaces cannot be made here (net->error() says why).
  bool make_pair(const std::string &address_a, const std::string &address_b) {
    net = std::make_unique<NamespacePair>(address_a, address_b);
    return net->error().empty();
  }
  // Starts the management servers and both processes, each with the options.
  void start_systems(const std::string &options = "") {
    ms_a1 = management_server_in(0);
    ms_a2 = management_server_in(0);
    ms_b = management_server_in(1);
    ASSERT_NO_FATAL_FAILURE(start_and_wait(*net, 0, &a, options));
    ASSERT_NO_FATAL_FAILURE(start_and_wait(*net, 1, &b, options));
  }

  std::unique_ptr<NamespacePair> net;
  std::unique_ptr<ScriptServer> ms_a1, ms_a2, ms_b;
  wbsotest::Host a, b;

 private:
  std::unique_ptr<ScriptServer> management_server_in(int i) {
    return net->inside(i, [&] {
      return std::make_unique<ScriptServer>(
          [](const std::string &) {
            return std::string("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
          },
          inet_addr(net->address(i).c_str()));
    });
  }
};

// A registration makes the server age, elect and announce at once (and wait for its notifier):
// three of them, in turn on A, B and A, show the election without waiting for the broadcaster's
// minute. The first announcements as the processes start may come before their monitors listen,
// so nothing here relies on them.
TEST_F(DiscoveryNamespaces, TheLowerAddressIsElectedAndAnnouncementsCarryManagementServers) {
  if (!make_pair("10.77.0.1", "10.77.0.2"))
    GTEST_SKIP() << "no network namespaces here: " << net->error();
  ASSERT_NO_FATAL_FAILURE(start_systems());
  const std::string &a_ip = net->address(0), &b_ip = net->address(1);

  // A announces itself (and ms-a1) on the segment: B hears it.
  std::string reply = register_with(*net, 0, "ms-a1", ms_a1->port());
  std::string seen;
  ASSERT_TRUE(page_until(*net, 1, &seen,
                         [&](const std::string &p) {
                           return !discovered(p, a_ip).empty() &&
                                  !management_server(p, "ms-a1").empty();
                         }))
      << "A's announcement did not reach B:\n"
      << seen << "\nA answered the registration: " << reply;
  auto learnt = management_server(seen, "ms-a1");
  EXPECT_EQ(learnt[4], std::to_string(host_order(a_ip))) << "the address the announcement names";
  EXPECT_EQ(learnt[5], std::to_string(ms_a1->port()));
  EXPECT_EQ(learnt[9], "\"pending\"");

  // B elects among the live candidates it knows: A has the lower address, so B announces as a
  // candidate only, and its notifier (which the registration waits for) posts nothing.
  reply = register_with(*net, 1, "ms-b", ms_b->port());
  seen = page(*net, 1);
  auto own_b = discovered(seen, b_ip);
  ASSERT_FALSE(own_b.empty()) << seen << "\nB answered the registration: " << reply;
  EXPECT_TRUE(type_of(own_b) & wssvc::TYPE_ELECTS);
  EXPECT_FALSE(type_of(own_b) & wssvc::TYPE_MASTER);
  EXPECT_EQ(own_b[10], "0") << "a candidate, not the master";
  EXPECT_TRUE(ms_b->requests().empty()) << "a system that is no master posts nothing";
  ASSERT_TRUE(page_until(*net, 0, &seen,
                         [&](const std::string &p) {
                           auto from_b = discovered(p, b_ip);
                           return !from_b.empty() && from_b[2] == "\"ms-b\"" &&
                                  !management_server(p, "ms-b").empty();
                         }))
      << "B's announcement did not reach A:\n"
      << seen;

  // A elects among itself and B: it is the master and posts the segment's table, both systems,
  // itself marked as the master, to the management servers registered with it.
  reply = register_with(*net, 0, "ms-a2", ms_a2->port());
  std::vector<std::string> posts = ms_a2->requests();
  ASSERT_EQ(posts.size(), 1u) << "the master posts once to its new management server\n"
                              << page(*net, 0) << "\nA answered the registration: " << reply;
  EXPECT_EQ(wssvctest::request_line(posts[0]), "POST /ActiveDiscovery HTTP/1.0");
  std::string rows = body_of(posts[0]);
  EXPECT_NE(rows.find("&3=" + a_ip + "&4=1&"), std::string::npos) << rows;
  EXPECT_NE(rows.find("&3=" + b_ip + "&"), std::string::npos) << rows;
  EXPECT_EQ(rows.find("&3=" + b_ip + "&4="), std::string::npos) << "B is no master\n" << rows;
  EXPECT_FALSE(ms_a1->requests().empty()) << "every registered management server is posted to";
  seen = page(*net, 0);
  EXPECT_EQ(master_state(seen, a_ip), "1") << seen;
  EXPECT_EQ(master_state(seen, b_ip), "0");

  // The master's announcement reaches B: B holds A as the segment's master.
  ASSERT_TRUE(page_until(*net, 1, &seen,
                         [&](const std::string &p) {
                           auto from_a = discovered(p, a_ip);
                           return !from_a.empty() && (type_of(from_a) & wssvc::TYPE_MASTER) &&
                                  !management_server(p, "ms-a2").empty();
                         }))
      << "A's announcement as the master did not reach B:\n"
      << seen;
  auto from_a = discovered(seen, a_ip);
  EXPECT_EQ(from_a[9], "1") << "live";
  EXPECT_EQ(from_a[10], "1") << "the master";
  EXPECT_EQ(master_state(seen, b_ip), "0");
  EXPECT_TRUE(ms_b->requests().empty()) << "a management server learnt by A is not posted to";
}

// The records of a discovery file.
std::vector<wssvc::DiscoveryRecord> discovery_file(const wbsotest::Host &h) {
  std::string bytes = sbxtest::read_file(h.wbem() + "/" + wssvc::DISCOVERY_FILE);
  std::vector<wssvc::DiscoveryRecord> records(bytes.size() / sizeof(wssvc::DiscoveryRecord));
  memcpy(records.data(), bytes.data(), records.size() * sizeof(wssvc::DiscoveryRecord));
  return records;
}

// The record of address in the process's discovery file, once one names server (bounded wait).
bool recorded(const wbsotest::Host &h, const std::string &address, const std::string &server,
              wssvc::DiscoveryRecord *found) {
  uint32_t want = inet_addr(address.c_str());
  return within(WAIT_MS, [&] {
    for (const wssvc::DiscoveryRecord &r : discovery_file(h))
      if (memcmp(r.Address, &want, 4) == 0 &&
          std::string(r.Entry.Datagram.ServerName,
                      strnlen(r.Entry.Datagram.ServerName, wssvc::DISCOVERY_TEXT)) == server) {
        *found = r;
        return true;
      }
    return false;
  });
}

// Two segments on one link: each process hears the other's broadcasts but keeps them out of its
// table and its management servers; with FullDiscovery on it records them in its discovery file.
// Alone in its segment, a process is its segment's master.
TEST_F(DiscoveryNamespaces, AnotherSegmentIsRecordedInTheDiscoveryFileOnly) {
  if (!make_pair("10.77.0.1", "10.77.1.2"))
    GTEST_SKIP() << "no network namespaces here: " << net->error();
  ASSERT_NO_FATAL_FAILURE(start_systems("FullDiscovery=enabled\n"));
  const std::string &a_ip = net->address(0), &b_ip = net->address(1);

  register_with(*net, 0, "ms-a1", ms_a1->port());
  wssvc::DiscoveryRecord r{};
  ASSERT_TRUE(recorded(b, a_ip, "ms-a1", &r)) << "B did not record A's announcement";
  EXPECT_EQ(r.Entry.State, wssvc::ENTRY_LIVE);
  EXPECT_EQ(r.Entry.Datagram.Type.get() & wssvc::TYPE_KIND, wssvc::DATAGRAM_FULL);
  EXPECT_EQ(r.Entry.Datagram.Interval.get(), 900u);
  std::string seen = page(*net, 1);
  EXPECT_FALSE(discovered(seen, a_ip).empty()) << "the page lists the file's records\n" << seen;
  EXPECT_TRUE(management_server(seen, "ms-a1").empty()) << "nothing is learnt from another segment";

  register_with(*net, 1, "ms-b", ms_b->port());
  ASSERT_TRUE(recorded(a, b_ip, "ms-b", &r)) << "A did not record B's announcement";
  seen = page(*net, 0);
  EXPECT_TRUE(management_server(seen, "ms-b").empty()) << seen;

  // A's table holds only A: A is the master and posts a table of one row.
  register_with(*net, 0, "ms-a2", ms_a2->port());
  std::vector<std::string> posts = ms_a2->requests();
  ASSERT_EQ(posts.size(), 1u) << "A, alone in its segment, is its master and posts";
  std::string rows = body_of(posts[0]);
  EXPECT_NE(rows.find("&3=" + a_ip + "&4=1&"), std::string::npos) << rows;
  EXPECT_EQ(rows.find("&0="), std::string::npos) << "B is in no slot of A's table\n" << rows;
}

}  // namespace
