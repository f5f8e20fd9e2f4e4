/*
 * Feeds trap mails to the peer's trap handling and checks what comes out at each end: the
 * variables the snmptrapd sinks receive, the records on the fake board, the text given to the mail
 * commands and the lines logged. TrapRoad calls the handler in this process, while PeerTrapRoad
 * sends the mail to a real daemon. A test calls listen before conf, because a sink's port is known
 * only once its listener runs, and conf before the first trap. SNMP state, caches and the alarm
 * queue are global to the process, so SetUp and TearDown reset them between tests.
 */
#include "peer/trap.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "peer/mibdefs.h"
#include "runtime/snmpclient.h"
#include "runtime/snmpstate.h"
#include "tests/peer/fake_board.h"
#include "tests/peer/mail_agent.h"
#include "tests/peer/peer_process.h"
#include "tests/peer/trap_mail.h"
#include "tests/peer/trapd.h"
#include "tests/support/fixtures.h"
#include "tests/support/registry_files.h"
#include "tests/support/snmpd_fixture.h"
#include "tests/support/snmpd_module.h"

namespace {

using peertest::ReceivedTrap;
using Vars = std::vector<std::pair<std::string, std::string>>;

// The OIDs are compared as text with what the listener prints, so they need the leading dot. The
// two variables are expected without a trailing .0 instance.
constexpr char SYS_NAME[] = ".1.3.6.1.2.1.1.5";
constexpr char TRAP_FLAGS[] = ".1.3.6.1.4.1.94761.11.2.11.1";
constexpr char ENTERPRISE[] = ".1.3.6.1.4.1.94761";
// UDP ports end at 65535, so this one cannot be used on any machine.
constexpr char BAD_SINK[] = "127.0.0.1:99999";  // no session can be opened to it

// The trap road in this process: a real snmpd answers sysName.0, real snmptrapds are the sinks,
// the board is the fake one. snmpd.conf for the road (community, trap community, sinks) is our
// own file on SNMPCONFPATH; snmpd has its own.
class TrapRoad : public testing::Test {
 protected:
  void SetUp() override {
    snmpd = std::make_unique<sbxtest::SnmpdFixture>(
        root.root(), std::vector<std::string>{"rocommunity sbxro 127.0.0.1", "sysName road-box"});
    // A fatal failure in SetUp makes gtest skip the test body, but TearDown still runs.
    ASSERT_TRUE(snmpd->start()) << snmpd->log();
    sbxtest::mkdirs(root.root() + "/persist");
    setenv("SNMP_PERSISTENT_DIR", (root.root() + "/persist").c_str(), 1);
    setenv("SNMPCONFPATH", (root.root() + "/conf").c_str(), 1);
    setenv("SBX_SNMP_PEER", snmpd->peer().c_str(), 1);
    rt::SnmpState &s = rt::snmp_state();
    // The state object outlives a single test. An open connection or a non-zero read count left by
    // an earlier one would keep this test from using its own snmpd and snmpd.conf.
    rt::close_snmp_connection(s);
    s.read_count = 0;
    (void)rt::init_snmp_appname(s, "sbxtraptest");
    // Trap flags found once are kept for later traps, so without this a value from an earlier test
    // could appear in place of the 5 written below.
    peer::trap_forget_caches();
    ASSERT_EQ(peer::get_mib_defs(), 0);
    sbxtest::write_object("host/misc", {sbxtest::num_item("vltHoTrapFlags", rt::ITEM_SIGNED, 5)});
  }
  void TearDown() override {
    peer::free_mib_defs();
    peer::free_alarm_queue();
    rt::close_snmp_connection(rt::snmp_state());
    rt::snmp_state().read_count = 0;  // the next test reads its own snmpd.conf
    for (const char *name : {"SBX_SNMP_PEER", "SNMPCONFPATH", "SNMP_PERSISTENT_DIR"})
      unsetenv(name);
  }

  // Starts n listeners.
  void listen(int n) {
    // An ASSERT here returns from listen only, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
    // to stop the test itself.
    for (int i = 0; i < n; ++i) {
      sinks.push_back(std::make_unique<peertest::TrapListener>(root.root()));
      ASSERT_TRUE(sinks.back()->start()) << sinks.back()->output();
    }
  }
  // Our snmpd.conf: the local community, a trap community and these trapsink lines.
  void conf(const std::vector<std::string> &sink_lines) {
    // Sinks are tried in the order of these lines, and a line may carry its own community after
    // the host. Rewriting the file in the middle of a test takes effect only after read_count is
    // set back to 0.
    std::string text = "rocommunity sbxro 127.0.0.1\ntrapcommunity trapcomm\n";
    for (const auto &l : sink_lines) text += "trapsink " + l + "\n";
    root.write("conf/snmpd.conf", text);
  }

  // Runs the road on a trap mail; the result and the log.
  int trap(const std::vector<unsigned char> &mail, std::string *log = nullptr) {
    testing::internal::CaptureStderr();
    // The pointer skips the header, but the length passed is that of the whole mail with its
    // header. The mail must therefore hold at least MAIL_HEADER_SIZE bytes.
    const int rc =
        peer::handle_trap_mail(mail.data() + rt::MAIL_HEADER_SIZE, static_cast<int>(mail.size()));
    const std::string text = testing::internal::GetCapturedStderr();
    if (log != nullptr) *log = text;
    return rc;
  }

  // Declared first and so destroyed last: snmpd and the listeners work in directories below it
  // until they are stopped.
  sbxtest::TempRoot root;
  std::unique_ptr<sbxtest::SnmpdFixture> snmpd;
  std::vector<std::unique_ptr<peertest::TrapListener>> sinks;
  peertest::FakeBoard board;
};

// Generic 6 is enterpriseSpecific in SNMPv1, which leaves the specific number to carry the trap
// id.
void expect_head(const ReceivedTrap &t, int specific, const std::string &community) {
  EXPECT_EQ(t.enterprise, ENTERPRISE);
  EXPECT_EQ(t.generic, 6);
  EXPECT_EQ(t.specific, specific);
  EXPECT_EQ(t.community, community);
}

TEST_F(TrapRoad, TrapWithoutObjectCarriesSysNameAndFlags) {
  ASSERT_NO_FATAL_FAILURE(listen(1));
  conf({sinks[0]->sink()});
  EXPECT_EQ(trap(peertest::trap_mail(nullptr, 11003, {}, "test")), 0);
  auto got = sinks[0]->wait_for(1);
  ASSERT_EQ(got.size(), 1u) << sinks[0]->output();
  expect_head(got[0], 11003, "trapcomm");
  // These two variables come first in a trap, and the items of an object follow from index 2 on.
  // The name comes from snmpd's sysName line and the 5 from the host/misc object of SetUp.
  EXPECT_EQ(got[0].vars, (Vars{{SYS_NAME, "STRING: \"road-box\""}, {TRAP_FLAGS, "INTEGER: 5"}}));
}

TEST_F(TrapRoad, ItemsTravelWithTheirOidsTypesAndInstances) {
  ASSERT_NO_FATAL_FAILURE(listen(1));
  conf({sinks[0]->sink()});
  // Item ids count from 0 in the order written here, so id 1 in the trap mail below picks
  // vltHoCpuUtilMin with its value 11.
  sbxtest::write_object("host/cpu.1",
                        {sbxtest::num_item("vltHoCpuUtilUnitIndex", rt::ITEM_SIGNED, 1),
                         sbxtest::num_item("vltHoCpuUtilMin", rt::ITEM_SIGNED, 11)});
  sbxtest::write_object("host/info", {sbxtest::text_item("vltHoName", rt::ITEM_STRING, "box")});
  // Names of the definition table with values of every type (the record's type decides).
  sbxtest::write_object(
      "host/typed",
      {sbxtest::text_item("vltHoGenericData", rt::ITEM_RAW, std::string("\x00\x9f\xff", 3)),
       sbxtest::num_item("vltHoTrapFlags", rt::ITEM_UNSIGNED, 0xFFFFFFF0u),
       sbxtest::text_item("vltMeAlarmVariable", rt::ITEM_OID, "enterprises.94761.11.2.13.1.0"),
       sbxtest::text_item("vltHoName", rt::ITEM_OID, ".1.3.6.1.4.1.7"),
       sbxtest::num_item("vltHoOsType", 9, 1)});

  EXPECT_EQ(trap(peertest::trap_mail("host/cpu.1", 21, {1}, "cpu")), 0);
  EXPECT_EQ(trap(peertest::trap_mail("host/info", 22, {0}, "info")), 0);
  std::string log;
  // The object has the items 0 to 4. Item 4 has the unknown type 9 and id 7 does not exist; both
  // are logged and left out, and the trap still succeeds with the other four.
  EXPECT_EQ(trap(peertest::trap_mail("host/typed", 23, {0, 1, 2, 3, 4, 7}, "typed"), &log), 0);
  EXPECT_NE(log.find("do_snmp_trap: info->type(9) is not recognized, trap id = 23\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("do_snmp_trap: item id 7 is not an item of host/typed, left out\n"),
            std::string::npos)
      << log;

  // The results are indexed in sending order: cpu, info, typed.
  auto got = sinks[0]->wait_for(3);
  ASSERT_EQ(got.size(), 3u) << sinks[0]->output();
  // Three variables are sysName, the flags and the one item asked for; item 0 of the object must
  // not travel along.
  ASSERT_EQ(got[0].vars.size(), 3u);
  EXPECT_EQ(got[0].vars[2], (std::pair<std::string, std::string>{
                                ".1.3.6.1.4.1.94761.11.2.3.1.1.2.1", "INTEGER: 11"}));
  ASSERT_EQ(got[1].vars.size(), 3u);
  EXPECT_EQ(got[1].vars[2], (std::pair<std::string, std::string>{".1.3.6.1.4.1.94761.11.2.2.1",
                                                                 "STRING: \"box\""}));
  EXPECT_EQ(got[2].specific, 23);
  const Vars typed(got[2].vars.begin() + 2, got[2].vars.end());
  // The raw value keeps its leading zero byte, 0xFFFFFFF0 arrives as 4294967280 and not as -16,
  // and the prefix "enterprises" is resolved to .1.3.6.1.4.1.
  EXPECT_EQ(typed, (Vars{{".1.3.6.1.4.1.94761.11.2.8.1", "Hex-STRING: 00 9F FF "},
                         {TRAP_FLAGS, "INTEGER: 4294967280"},
                         {".1.3.6.1.4.1.94761.10.2.2.2.1.3", "OID: .1.3.6.1.4.1.94761.11.2.13.1.0"},
                         {".1.3.6.1.4.1.94761.11.2.2.1", "OID: .1.3.6.1.4.1.7"}}))
      << sinks[0]->output();
}

TEST_F(TrapRoad, EverySinkGetsItsOwnTrapAndTheBoardOneRecord) {
  ASSERT_NO_FATAL_FAILURE(listen(2));
  // A community on the trapsink line wins over trapcommunity; the second sink has none and falls
  // back to trapcomm.
  conf({sinks[0]->sink() + " own", sinks[1]->sink()});
  EXPECT_EQ(trap(peertest::trap_mail(nullptr, 11003, {}, "two")), 0);
  auto first = sinks[0]->wait_for(1), second = sinks[1]->wait_for(1);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  expect_head(first[0], 11003, "own");
  expect_head(second[0], 11003, "trapcomm");
  EXPECT_EQ(first[0].vars, second[0].vars);
  ASSERT_EQ(board.records.size(), 1u);
  // The trap id is stored low byte first: 11003 is 0x2AFB, so byte 12 holds 0xFB and byte 13 holds
  // 0x2A.
  EXPECT_EQ(board.records[0][12] | board.records[0][13] << 8, 11003);
  EXPECT_EQ(board.records[0][16], 2);  // the two variables
}

TEST_F(TrapRoad, SinkWithoutSessionEndsTheTrapForTheLaterSinks) {
  ASSERT_NO_FATAL_FAILURE(listen(2));
  conf({BAD_SINK, sinks[0]->sink()});
  std::string log;
  EXPECT_EQ(trap(peertest::trap_mail(nullptr, 1, {}, "first bad"), &log), -1);
  EXPECT_NE(log.find("do_snmp_trap: snmp_open_trap_session() call failed.\n"), std::string::npos);
  EXPECT_TRUE(board.records.empty());  // no session opened: no board record either

  // Both resets are needed before the second half: the new snmpd.conf is read only with a read
  // count of 0, and cached results of the first trap must not carry over.
  peer::trap_forget_caches();
  rt::snmp_state().read_count = 0;
  conf({sinks[1]->sink(), BAD_SINK, sinks[0]->sink()});
  EXPECT_EQ(trap(peertest::trap_mail(nullptr, 2, {}, "middle bad")), -1);
  // The good sink stands before the bad one, so it has its trap and the board has its record by
  // the time the failure makes the result -1.
  EXPECT_EQ(sinks[1]->wait_for(1).size(), 1u);
  EXPECT_EQ(board.records.size(), 1u);
  // Nothing reached the sink behind the bad one, in either trap.
  EXPECT_TRUE(sinks[0]->traps().empty()) << sinks[0]->output();
}

TEST_F(TrapRoad, WithoutSinksTheWarningIsLoggedOnce) {
  conf({});
  std::string first, second;
  // Having no destination is not a failure: the result is 0 both times, and only the log line
  // differs between the first trap and the second.
  EXPECT_EQ(trap(peertest::trap_mail(nullptr, 1, {}, "a"), &first), 0);
  EXPECT_EQ(trap(peertest::trap_mail(nullptr, 1, {}, "b"), &second), 0);
  EXPECT_NE(first.find("No trap destination (host) is defined in snmpd.conf\n"), std::string::npos);
  EXPECT_EQ(second.find("No trap destination"), std::string::npos);
  EXPECT_TRUE(board.records.empty());
}

TEST_F(TrapRoad, ObjectAndItemFailuresEndTheTrap) {
  ASSERT_NO_FATAL_FAILURE(listen(1));
  conf({sinks[0]->sink()});
  // A valid object whose item has no entry in the definition table, for the second case below.
  sbxtest::write_object("demo/row.1", {sbxtest::num_item("rowValue", rt::ITEM_UNSIGNED, 2)});
  struct Case {
    const char *regname;
    std::string line;
  } cases[] = {
      {"host/nothere", "do_snmp_trap: object: host/nothere NOT FOUND!\n"},
      {"demo/row.1", "do_snmp_trap: MIB rowValue NOT FOUND!\n"},
      {"../../etc/passwd", "do_snmp_trap: object name of trap 5 is not a registry name\n"},
      {"/host/misc", "do_snmp_trap: object name of trap 5 is not a registry name\n"},
  };
  // The cases fail at different steps: the object is missing, its item has no OID, or the name
  // itself is refused. The last one shows that a leading slash is enough for that, although
  // host/misc exists.
  for (const Case &c : cases) {
    std::string log;
    EXPECT_EQ(trap(peertest::trap_mail(c.regname, 5, {0}, "x"), &log), -1) << c.regname;
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
  }
  // One item that cannot be resolved costs the whole trap: it is not sent with the remaining
  // variables.
  EXPECT_TRUE(sinks[0]->traps().empty());
  EXPECT_TRUE(board.records.empty());
}

TEST_F(TrapRoad, FlagsAreLookedUpAgainUntilFound) {
  ASSERT_NO_FATAL_FAILURE(listen(1));
  conf({sinks[0]->sink()});
  // Takes away the object SetUp wrote, so the first trap finds no flags.
  std::remove((rt::suite_path(rt::REGISTRY_ROOT) + "/host/misc").c_str());
  EXPECT_EQ(trap(peertest::trap_mail(nullptr, 1, {}, "a")), 0);
  sbxtest::write_object("host/misc", {sbxtest::num_item("vltHoTrapFlags", rt::ITEM_SIGNED, 9)});
  EXPECT_EQ(trap(peertest::trap_mail(nullptr, 2, {}, "b")), 0);
  sbxtest::write_object("host/misc", {sbxtest::num_item("vltHoTrapFlags", rt::ITEM_SIGNED, 10)});
  EXPECT_EQ(trap(peertest::trap_mail(nullptr, 3, {}, "c")), 0);
  auto got = sinks[0]->wait_for(3);
  ASSERT_EQ(got.size(), 3u);
  // Missing flags are sent as 0 without failing the trap. That 0 is not kept, which is why the
  // second trap picks up the 9.
  EXPECT_EQ(got[0].vars[1].second, "INTEGER: 0");
  EXPECT_EQ(got[1].vars[1].second, "INTEGER: 9");
  EXPECT_EQ(got[2].vars[1].second, "INTEGER: 9");  // found once, kept
}

TEST_F(TrapRoad, SysNameFallsBackToTheNodeName) {
  ASSERT_NO_FATAL_FAILURE(listen(1));
  conf({sinks[0]->sink()});
  // snmpd is stopped before the first trap, so there is no earlier sysName answer to fall back on.
  snmpd->stop();
  EXPECT_EQ(trap(peertest::trap_mail(nullptr, 1, {}, "a")), 0);
  utsname u;
  ASSERT_EQ(uname(&u), 0);
  auto got = sinks[0]->wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].vars[0].second, "STRING: \"" + std::string(u.nodename) + "\"");
}

TEST_F(TrapRoad, MalformedTrapMailIsDropped) {
  ASSERT_NO_FATAL_FAILURE(listen(1));
  conf({sinks[0]->sink()});
  std::vector<unsigned char> mail = peertest::trap_mail(nullptr, 1, {1, 2}, "text");
  mail.resize(mail.size() - 8);  // the text's NUL and more are cut off
  std::string log;
  EXPECT_EQ(trap(mail, &log), -1);
  EXPECT_NE(log.find("handle_trap_mail: malformed trap mail of"), std::string::npos);
  // A body of ten zero bytes is refused as well, so the check does not depend on a missing text
  // end alone.
  EXPECT_EQ(trap(std::vector<unsigned char>(rt::MAIL_HEADER_SIZE + 10, 0)), -1);
  EXPECT_TRUE(sinks[0]->traps().empty());
}

TEST_F(TrapRoad, MailsGoOutFirstAndAlsoWhenTheSnmpTrapFails) {
  ASSERT_NO_FATAL_FAILURE(listen(1));
  conf({sinks[0]->sink()});
  const std::string a = root.root() + "/a.log", b = root.root() + "/b.log";
  // Starts with a blank because it is appended to an environment assignment, as in
  // "SBX_FAKE_MAIL_LOG=/x/a.log /src/tools/fake-mailx.sh -s road". The whole command must stay
  // within the 511 characters an alarm entry takes.
  const std::string mailer = " " SBX_SOURCE_DIR "/tools/fake-mailx.sh -s road";
  ASSERT_EQ(peer::add_alarm_entry(peer::ALARM_MAIL, ("SBX_FAKE_MAIL_LOG=" + a + mailer).c_str()),
            0);
  ASSERT_EQ(peer::add_alarm_entry(peer::ALARM_MAIL, ("SBX_FAKE_MAIL_LOG=" + b + mailer).c_str()),
            0);
  EXPECT_EQ(trap(peertest::trap_mail(nullptr, 11003, {}, "Trap-ID=11003\n\nhello")), 0);
  // The text sent has no final newline, yet the log shows one before the end mark.
  const std::string expected = "ARGS: -s road\nTrap-ID=11003\n\nhello\n--END--\n";
  EXPECT_EQ(sbxtest::read_file(a), expected);
  EXPECT_EQ(sbxtest::read_file(b), expected);
  EXPECT_EQ(sinks[0]->wait_for(1).size(), 1u);

  // A trap whose object is missing still goes out by mail.
  EXPECT_EQ(trap(peertest::trap_mail("host/nothere", 4, {0}, "lost")), -1);
  const std::string lost = "ARGS: -s road\nlost\n--END--\n";
  // The mail was sent before the object lookup failed, so the -1 does not mean that nothing went
  // out.
  EXPECT_EQ(sbxtest::read_file(a), expected + lost);

  // A failing first command: the second gets nothing, the sinks still get the trap.
  peer::free_alarm_queue();
  ASSERT_EQ(peer::add_alarm_entry(peer::ALARM_MAIL, "false"), 0);
  ASSERT_EQ(peer::add_alarm_entry(peer::ALARM_MAIL, ("SBX_FAKE_MAIL_LOG=" + b + mailer).c_str()),
            0);
  // A failing mail command does not change the result; 0 here speaks for the SNMP trap only.
  EXPECT_EQ(trap(peertest::trap_mail(nullptr, 12, {}, "after false")), 0);
  EXPECT_EQ(sbxtest::read_file(b), expected + lost);
  // Two traps, not three: the one with the missing object never reached the sink.
  EXPECT_EQ(sinks[0]->wait_for(2).size(), 2u);
}

// The whole road in the real daemons: the peer takes MAIL_TRAP on its mailbox, mails the text
// to the trapemail command of its configuration file and sends the trap to the sink of
// snmpd.conf. No board device exists below the test's host root.
class PeerTrapRoad : public TrapRoad {
 protected:
  void SetUp() override {
    TrapRoad::SetUp();
    ASSERT_NO_FATAL_FAILURE(listen(1));
    conf({sinks[0]->sink()});
    mail_log = root.root() + "/peer-mail.log";
    sbxtest::mkdirs(root.suite() + "/opt/veltra");
    // The configuration file must be in place before a test starts the peer. The port base is a
    // free one, chosen anew for each test.
    root.write("suite/opt/veltra/sbx.conf",
               "sbxXSocketBase " + std::to_string(sbxtest::free_port_base()) + "\n" +
                   "trapemail SBX_FAKE_MAIL_LOG=" + mail_log +
                   " " SBX_SOURCE_DIR "/tools/fake-mailx.sh -s peer\n");
  }
  // send_mail is given the mailbox, command and pid separately, so only the part behind the header
  // is passed on. The iterator range keeps the zero bytes inside it.
  static std::string body_of(const std::vector<unsigned char> &mail) {
    return std::string(mail.begin() + rt::MAIL_HEADER_SIZE, mail.end());
  }
  std::string mail_log;
};

TEST_F(PeerTrapRoad, TrapMailBecomesMailAndSnmpTrap) {
  peertest::PeerProcess peer(root);
  ASSERT_TRUE(peer.started());
  sbxtest::write_object("host/cpu.1",
                        {sbxtest::num_item("vltHoCpuUtilUnitIndex", rt::ITEM_SIGNED, 1),
                         sbxtest::num_item("vltHoCpuUtilMin", rt::ITEM_SIGNED, 11)});
  const auto mail = peertest::trap_mail("host/cpu.1", 11003, {1}, "Trap-ID=11003\n\ncpu");
  ASSERT_EQ(peertest::send_mail(rt::PEER_MBOX, rt::MAIL_TRAP, getpid(), body_of(mail)), 0);
  auto got = sinks[0]->wait_for(1);
  ASSERT_EQ(got.size(), 1u) << peer.err();
  expect_head(got[0], 11003, "trapcomm");
  EXPECT_EQ(got[0].vars, (Vars{{SYS_NAME, "STRING: \"road-box\""},
                               {TRAP_FLAGS, "INTEGER: 5"},
                               {".1.3.6.1.4.1.94761.11.2.3.1.1.2.1", "INTEGER: 11"}}));
  // Mails go out before the SNMP trap, so once the sink has the trap this log can be read without
  // waiting.
  EXPECT_EQ(sbxtest::read_file(mail_log), "ARGS: -s peer\nTrap-ID=11003\n\ncpu\n--END--\n");

  // A second trap: the board warning stays at one.
  ASSERT_EQ(peertest::send_mail(rt::PEER_MBOX, rt::MAIL_TRAP, getpid(), body_of(mail)), 0);
  EXPECT_EQ(sinks[0]->wait_for(2).size(), 2u);
  const std::string warning = "do_snmp_trap: Open /dev/vlthealth/vrid failed";
  const std::string log = peer.err();
  // Equal first and last positions allow one occurrence or none; the next check rules out none.
  EXPECT_EQ(log.find(warning), log.rfind(warning)) << log;
  EXPECT_NE(log.find(warning), std::string::npos) << log;
}

TEST_F(PeerTrapRoad, TrapQueuedWhileThePeerIsAwayArrivesAfterRegistration) {
  const std::string agent_log = root.root() + "/agent-mail.log";
  // The variable is set only while the agent starts, so the peer started later does not inherit
  // it.
  setenv("SBX_TRAP_MAIL_COMMAND",
         ("SBX_FAKE_MAIL_LOG=" + agent_log + " " SBX_SOURCE_DIR "/tools/fake-mailx.sh -s agent")
             .c_str(),
         1);
  peertest::DaemonProcess demo(root, "sbxdemoagent", {"-p", "1", "-t", "1"}, "demo");
  unsetenv("SBX_TRAP_MAIL_COMMAND");
  ASSERT_TRUE(demo.find_pid());
  // Not registered: the agent mails the trap itself and keeps it.
  ASSERT_TRUE(sbxtest::eventually(
      [&] { return sbxtest::read_file(agent_log).find("poll trap 1") != std::string::npos; },
      10000));

  // The peer starts only after the agent has handled the trap without it, so the mail that arrives
  // below can only come from the agent's queue.
  peertest::PeerProcess peer(root);
  ASSERT_TRUE(peer.started());
  ASSERT_TRUE(peer.err_has(peertest::connect_line("sbxdemoagent"), 30000)) << peer.err();
  ASSERT_TRUE(sbxtest::eventually(
      [&] { return sbxtest::read_file(mail_log).find("--END--") != std::string::npos; }, 10000))
      << peer.err();
  EXPECT_EQ(sbxtest::read_file(mail_log), "ARGS: -s peer\nTrap-ID=20002\n\npoll trap 1\n--END--\n");
  // The demo agent's items are not in the definition table: the SNMP trap ends there.
  EXPECT_TRUE(peer.err_has("do_snmp_trap: MIB rowValue NOT FOUND!\n")) << peer.err();
  // Checked after the failure line has appeared, when the peer is done with this trap; earlier an
  // empty sink would prove nothing.
  EXPECT_TRUE(sinks[0]->traps().empty());
}

}  // namespace
