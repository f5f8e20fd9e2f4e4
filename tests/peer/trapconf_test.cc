/*
 * Covers the alarm queue from both ends: how the configuration reader and add_alarm_entry fill it,
 * and how send_trapemail runs its commands. Tests write a configuration through parse, or add
 * entries directly, and read the queue back with commands. The queue is global to the process, so
 * the fixture empties it after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peer/trap.h"
#include "tests/support/fixtures.h"

namespace {

// The commands of the alarm queue, in order.
std::vector<std::string> commands() {
  std::vector<std::string> out;
  // The cursor starts at the head and queue_get moves it on, giving null at the end; the queue
  // itself is not changed.
  rt::queue_node *cursor = peer::alarm_queue();
  while (auto *e = static_cast<peer::alarm_entry *>(
             rt::queue_get(peer::alarm_queue(), &cursor, rt::QUEUE_GET_NEXT))) {
    EXPECT_EQ(e->kind, peer::ALARM_MAIL);
    // This compares pointers: command must point at the entry's own text, not at the reader's line
    // buffer.
    EXPECT_EQ(e->command, e->text);
    out.push_back(e->command);
  }
  return out;
}

class AgentsConf : public testing::Test {
 protected:
  void TearDown() override { peer::free_alarm_queue(); }
  // Parses text as the agents configuration file; the result and the log.
  int parse(const std::string &text, std::string *log = nullptr) {
    root.write("suite/opt/veltra/sbx.conf", text);
    testing::internal::CaptureStderr();
    const int rc = peer::parse_agents_conf(path().c_str());
    const std::string out = testing::internal::GetCapturedStderr();
    if (log != nullptr) *log = out;
    return rc;
  }
  std::string path() const { return root.suite() + "/opt/veltra/sbx.conf"; }
  sbxtest::TempRoot root;
};

TEST_F(AgentsConf, TrapemailLinesBecomeCommandsInFileOrder) {
  std::string log;
  EXPECT_EQ(parse("# mail every trap\n"
                  "sbxXSocketBase 25375\n"
                  "   trapemail   /bin/mail -s 'a trap'  root  \n"
                  "\n"
                  "\ttrapemail\tlogger -t trap\n"
                  "trapemails not-this-one\n"
                  "#trapemail nor this\n"
                  "TRAPEMAIL nor this\n",
                  &log),
            0);
  // Blanks before the keyword and before the command are dropped, while those inside and at the
  // end are kept. The keyword is case-sensitive and must be followed by a blank, so "trapemails"
  // and "TRAPEMAIL" do not count.
  EXPECT_EQ(commands(),
            (std::vector<std::string>{"/bin/mail -s 'a trap'  root  ", "logger -t trap"}));
  EXPECT_EQ(log, "");
}

TEST_F(AgentsConf, WarningsForEmptyLinesNoCommandsAndNoFile) {
  std::string log;
  // The empty line brings both warnings, since it leaves the file without any command, but the
  // result is still 0.
  EXPECT_EQ(parse("trapemail   \nsbxXSocketBase 1\n", &log), 0);
  EXPECT_NE(log.find("Warning: empty \"trapemail\" line found in Agents configuration file " +
                     path() + "\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Warning: No trapemail command was found in Agents configuration file " +
                     path() + "\n"),
            std::string::npos)
      << log;
  EXPECT_TRUE(commands().empty());

  testing::internal::CaptureStderr();
  EXPECT_EQ(peer::parse_agents_conf((root.root() + "/missing.conf").c_str()), -1);
  // The same missing file is -1 for parse_agents_conf and 0 for read_agents_conf, so a caller of
  // the latter cannot tell it from the result.
  EXPECT_EQ(peer::read_agents_conf((root.root() + "/missing.conf").c_str()), 0);
  log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Warning: can not open Veltra Management Agents configuration file " +
                     root.root() + "/missing.conf\n"),
            std::string::npos)
      << log;
}

TEST_F(AgentsConf, LongLinesAreReadInPiecesOf127Characters) {
  // The second piece of the long line begins with "trapemail" and is taken on its own.
  const std::string first(127, 'x');
  // The 127 is exact: with 126 the first piece would swallow the "t", and with 128 the second
  // would begin with "x", so neither would give a command.
  EXPECT_EQ(parse(first + "trapemail second piece\n"), 0);
  EXPECT_EQ(commands(), (std::vector<std::string>{"second piece"}));
}

TEST_F(AgentsConf, EntriesTakeCommandsThatFitTheirText) {
  // 511 characters and the NUL make 512 bytes, the most an entry holds. One more is refused rather
  // than cut off, and the queue stays as it was.
  EXPECT_EQ(peer::add_alarm_entry(peer::ALARM_MAIL, std::string(511, 'c').c_str()), 0);
  EXPECT_EQ(peer::add_alarm_entry(peer::ALARM_MAIL, std::string(512, 'c').c_str()), -1);
  EXPECT_EQ(peer::add_alarm_entry(peer::ALARM_MAIL, nullptr), -1);
  EXPECT_EQ(commands().size(), 1u);
}

// The stand-in mail command, appending to its own log file.
std::string mail_command(const std::string &log) {
  // An assignment in front of the program works only because the command is run by a shell.
  return "SBX_FAKE_MAIL_LOG=" + log + " " SBX_SOURCE_DIR "/tools/fake-mailx.sh -s trap";
}

TEST_F(AgentsConf, EveryCommandGetsTheTextUntilOneFails) {
  const std::string a = root.root() + "/a.log", b = root.root() + "/b.log";
  ASSERT_EQ(peer::add_alarm_entry(peer::ALARM_MAIL, mail_command(a).c_str()), 0);
  ASSERT_EQ(peer::add_alarm_entry(peer::ALARM_MAIL, mail_command(b).c_str()), 0);
  EXPECT_EQ(peer::send_trapemail("Trap-ID=7\n\nsomething\n"), 0);
  EXPECT_EQ(sbxtest::read_file(a), "ARGS: -s trap\nTrap-ID=7\n\nsomething\n--END--\n");
  EXPECT_EQ(sbxtest::read_file(b), sbxtest::read_file(a));

  peer::free_alarm_queue();
  const std::string c = root.root() + "/c.log";
  // The failing command stands first, so the missing c.log shows that the ones behind it are not
  // run.
  ASSERT_EQ(peer::add_alarm_entry(peer::ALARM_MAIL, "exit 3"), 0);
  ASSERT_EQ(peer::add_alarm_entry(peer::ALARM_MAIL, mail_command(c).c_str()), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(peer::send_trapemail("text\n"), -1);
  (void)testing::internal::GetCapturedStderr();
  EXPECT_FALSE(sbxtest::file_exists(c));
}

}  // namespace
