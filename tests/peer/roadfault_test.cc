// The road under faults and bad input: a killed host agent (GETs from its files, SETs refused),
// stray datagrams on the peer's port, SETs of every wrong type and length, GETNEXT with huge
// instance lists. Every request gets an answer, the daemons stay up and no refused request
// changes a registry file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/obj.h"
#include "runtime/paths.h"
#include "runtime/router.h"
#include "tests/support/alarm_rows.h"
#include "tests/support/suite_road.h"

namespace {

using sbxtest::ClientResult;

const std::string HO = ".1.3.6.1.4.1.94761.11";
const std::string ME = ".1.3.6.1.4.1.94761.10";
const std::string SYS_DESCR = ".1.3.6.1.2.1.1.1.0";
const std::string MEMORY = HO + ".2.13.1.0";
const std::string ROLE = HO + ".2.2.6.0";  // vltHoSystemRole, settable

std::string registry_file(const std::string &reg_name) {
  return sbxtest::read_file(rt::suite_path(rt::REGISTRY_ROOT) + "/" + reg_name);
}

int32_t owner_of(const std::string &reg_name) {
  std::string path = rt::suite_path(rt::REGISTRY_ROOT) + "/" + reg_name;
  rt::obj_header *r = rt::read_obj_file(path.c_str());
  if (r == nullptr) return -1;
  int32_t mbox = r->mbox.get();
  std::free(r);
  return mbox;
}

TEST(HostAgentFault, KilledAgentsFilesStillAnswerAndTheRestartedAgentTakesOver) {
  sbxtest::SuiteRoad road;
  auto host = road.start_agent("sbxhostd", {"-p", "1"});
  ASSERT_TRUE(road.answers(MEMORY)) << road.peer().log();
  const pid_t first = host->pid();
  ASSERT_TRUE(sbxtest::eventually([&] { return owner_of("host/memory") == first; }));

  ASSERT_TRUE(host->stop(SIGKILL));
  // Its files stay behind naming a dead mailbox: GETs go on answering from them.
  ClientResult r = road.run("snmpget", "2c", {MEMORY});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(MEMORY + " = INTEGER: 2048"), std::string::npos) << r.out;
  r = road.run("snmpwalk", "2c", {HO});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(MEMORY), std::string::npos) << r.out;
  // A SET for the dead owner is refused at once, and its file keeps the old value.
  const std::string info = registry_file("host/info");
  auto t0 = std::chrono::steady_clock::now();
  r = road.run("snmpset", "2c", {ROLE, "s", "db"}, 5, true);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_NE(r.out.find("notWritable"), std::string::npos) << r.out;
  EXPECT_EQ(registry_file("host/info"), info);

  auto second = road.start_agent("sbxhostd", {"-p", "1"});
  EXPECT_TRUE(sbxtest::eventually([&] { return owner_of("host/memory") == second->pid(); }, 15000))
      << owner_of("host/memory");
  EXPECT_TRUE(road.answers(MEMORY));
  EXPECT_TRUE(road.peer().running());
  // The restarted agent takes the SETs of its objects again.
  EXPECT_TRUE(sbxtest::eventually(
      [&] {
        return road.run("snmpset", "2c", {ROLE, "s", "db"}, 5, true).status == 0;
      },
      15000));
  EXPECT_EQ(road.run("snmpget", "2c", {ROLE}).out, ROLE + " = STRING: \"db\"\n");
}

// The threshold group's alarm agent owns settable objects of every kind (its rows 1 and 3 are
// under modification, so their columns take SETs).
class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    sbxtest::write_alarm_state(sbxtest::ALARM_ROWS_1_3);
    alarms_ = road_.start_agent("sbxalarmagent", {"-p", "1"});
    ASSERT_TRUE(road_.peer().log_has("Connect agent:")) << road_.peer().log();
    ASSERT_TRUE(road_.answers(ME + ".2.2.2.1.2.1"));
  }
  ClientResult set(const std::vector<std::string> &args, const char *version = "2c") {
    return road_.run("snmpset", version, args, 5, true);
  }
  // Each SET is refused with an error, the row's file is left as it was, and the road goes on.
  // reason: a text the client's error output must hold.
  void expect_refused(const std::vector<std::vector<std::string>> &cases,
                      const char *reason = "Error");
  sbxtest::SuiteRoad road_;
  std::unique_ptr<sbxtest::Daemon> alarms_;
};

const std::string INTERVAL = ME + ".2.2.2.1.2.1";  // INTEGER
const std::string OWNER = ME + ".2.2.2.1.10.1";    // DisplayString, 127 characters of room
const std::string VARIABLE = ME + ".2.2.2.1.3.1";  // OBJECT IDENTIFIER

// An OID value of n words.
std::string oid_of(int n) {
  std::string v;
  for (int i = 0; i < n; ++i) v += ".1";
  return v;
}

void BadInput::expect_refused(const std::vector<std::vector<std::string>> &cases,
                              const char *reason) {
  const std::string before = registry_file("threshold/entry.1");
  ASSERT_FALSE(before.empty());
  for (const auto &args : cases) {
    SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2].substr(0, 20));
    ClientResult r = set(args);
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(reason), std::string::npos) << r.out;
  }
  EXPECT_EQ(registry_file("threshold/entry.1"), before);
  EXPECT_TRUE(road_.answers(INTERVAL));
  EXPECT_TRUE(alarms_->running());
}

TEST_F(BadInput, SetsOfTheWrongLengthOrAnUnservedTypeAreRefusedAndChangeNoFile) {
  expect_refused({
      {OWNER, "s", std::string(128, 'x')},
      {OWNER, "s", std::string(255, 'x')},
      {OWNER, "x", std::string(2 * 200, 'A')},
      {VARIABLE, "o", oid_of(65)},
      {VARIABLE, "o", oid_of(128)},
      {INTERVAL, "t", "60"},
  });
}

// The SET frame carries no type: the extension learns the object's before it forwards a SET.
TEST_F(BadInput, SetsOfTheWrongTypeAreRefusedAndChangeNoFile) {
  expect_refused(
      {
          {INTERVAL, "s", "60"},
          {INTERVAL, "x", "3C"},
          {INTERVAL, "o", ".1.3.6"},
          {INTERVAL, "a", "127.0.0.1"},
          {OWNER, "i", "5"},
          {VARIABLE, "i", "1"},
          {VARIABLE, "s", "1.3.6.1"},
      },
      "wrongType");
  // The kinds of number are one: an unsigned value lands in an INTEGER item as its 4 bytes.
  ClientResult r = set({INTERVAL, "u", "61"});
  EXPECT_EQ(r.out, INTERVAL + " = Gauge32: 61\n") << r.out;
  EXPECT_TRUE(sbxtest::eventually(
      [&] { return road_.run("snmpget", "2c", {INTERVAL}).out == INTERVAL + " = INTEGER: 61\n"; }));
}

TEST_F(BadInput, GetNextWithHugeInstanceListsIsAnswered) {
  for (int words : {25, 30, 31, 64, 120}) {
    SCOPED_TRACE(words);
    std::string oid = ME + ".2.2.2.1.2";  // 12 words
    for (int i = 0; i < words - 12; ++i) oid += ".4294967295";
    auto t0 = std::chrono::steady_clock::now();
    ClientResult r = road_.run("snmpgetnext", "2c", {oid});
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(" = "), std::string::npos) << r.out;
    r = road_.run("snmpget", "2c", {oid});
    EXPECT_NE(r.out.find("No Such"), std::string::npos) << r.out;
  }
  EXPECT_TRUE(road_.answers(INTERVAL));
}

TEST_F(BadInput, StrayDatagramsOnThePeersPortAreDroppedUnanswered) {
  const int base = rt::router_read_port_base().port;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in peer = rt::router_loopback(base + rt::ROUTER_PEER_PORT_OFFSET);

  rt::RouterData get;
  get.request_type = rt::REQ_GET;
  const uint32_t words[] = {1, 3, 6, 1, 4, 1, 94761, 10, 2, 2, 2, 1, 2, 1};
  for (uint32_t w : words) get.oid[get.oid_length++] = w;
  rt::RouterData set = get;
  set.request_type = rt::REQ_SET;
  set.int_value = 1;
  rt::RouterFrame good = rt::router_encode_data(get), bad_oid = good,
                  setframe = rt::router_encode_data(set);
  bad_oid[132] = 200;  // oid_length far beyond the frame
  std::vector<std::string> datagrams = {
      std::string(reinterpret_cast<const char *>(good.data()), good.size()),  // wrong source
      std::string(reinterpret_cast<const char *>(setframe.data()), setframe.size()),
      std::string(reinterpret_cast<const char *>(bad_oid.data()), bad_oid.size()),
      std::string(reinterpret_cast<const char *>(good.data()), 10),  // short
      std::string(reinterpret_cast<const char *>(good.data()), 0),   // empty
      std::string(reinterpret_cast<const char *>(good.data()), 404) + std::string(600, '\x87'),
      std::string(404, '\x8a'),  // a restart frame
  };
  const std::string before = registry_file("threshold/entry.1");
  for (const auto &d : datagrams)
    ASSERT_EQ(sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&peer), sizeof peer),
              static_cast<ssize_t>(d.size()));
  pollfd p = {fd, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 500), 0) << "the peer answered a stray datagram";
  close(fd);

  EXPECT_TRUE(road_.peer().log_has("router: dropped a datagram of 404 bytes"))
      << road_.peer().log();
  EXPECT_TRUE(road_.peer().log_has("router: dropped a datagram of 10 bytes"));
  EXPECT_TRUE(road_.peer().running());
  EXPECT_EQ(registry_file("threshold/entry.1"), before);
  ClientResult r = road_.run("snmpget", "2c", {INTERVAL, SYS_DESCR});
  EXPECT_NE(r.out.find("INTEGER: 60"), std::string::npos) << r.out;
}

}  // namespace
