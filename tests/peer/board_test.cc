/*
 * Checks how traps reach the remote board: which state follows from the device, the driver and the
 * board type, how the type query retries, and how a trap record is sent and its answer judged.
 * FakeBoard plays both device and driver: tests set its switches before a call and read its
 * counters and records afterwards. A record travels either over the channel or by an ioctl on the
 * device, and the sending tests compare the captured log with the expected lines. Checks that
 * open_fds is zero catch a descriptor left open on either way.
 */
#include "peer/board.h"

#include <gtest/gtest.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "tests/peer/fake_board.h"
#include "tests/support/fixtures.h"

namespace {

using namespace std::chrono_literals;

constexpr char SEND_FAILED[] = "do_snmp_trap: send trap over Remote Orvanta Board failed.\n";
constexpr char ERROR_RESPONSE[] =
    "do_snmp_trap: Error Response received from Remote Orvanta Board.\n";
constexpr char OPEN_FAILED[] =
    "do_snmp_trap: Open /dev/vlthealth/vrid failed, traps will not be send over Remote Orvanta "
    "Board.\n";

// The search moves on by one character after a match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The log is that one line (behind the log prefix).
bool only_line(const std::string &log, const std::string &line) {
  // The size test must come before compare(): with a log shorter than the line, the unsigned
  // subtraction would wrap and compare() would throw.
  return count_of(log, "\n") == 1 && log.size() >= line.size() &&
         log.compare(log.size() - line.size(), line.size(), line) == 0;
}

// After the name, device to query_errno set up the fake board; state, device_open and channel_open
// are what open_board must produce from them.
struct OpenCase {
  const char *name;
  bool device, driver;
  uint8_t type;
  int query_errno;
  peer::board_state state;
  bool device_open, channel_open;
};

// Test names show the case's name, not its bytes.
void PrintTo(const OpenCase &c, std::ostream *os) { *os << c.name; }

class OpenBoard : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenBoard, StateFollowsTheDeviceAndTheBoardType) {
  sbxtest::TempRoot root;
  peertest::FakeBoard board;
  const OpenCase &c = GetParam();
  board.device_present = c.device;
  board.driver_present = c.driver;
  board.board_type = c.type;
  board.query_errno = c.query_errno;
  peer::ci_channel *channel = nullptr;
  // Starts negative, so a descriptor that open_board never sets counts as no open device.
  int fd = -2;
  EXPECT_EQ(peer::open_board(&channel, &fd), c.state);
  EXPECT_EQ(peer::ci_get_state(), c.state);
  EXPECT_EQ(fd >= 0, c.device_open);
  EXPECT_EQ(channel != nullptr, c.channel_open);
  // The channel is tried once if the driver is there, except when the device alone settles the
  // state: a type 3 board leaves the channel unopened.
  EXPECT_EQ(board.channel_opens, c.state == peer::BOARD_STATE_DEVICE || !c.driver ? 0 : 1);
  (void)peer::ci_close_channel(channel);
  if (fd >= 0) (void)peer::peerdev_close(fd);
  EXPECT_EQ(board.open_fds, 0);
}

// Type 3 settles on the device only if the query succeeds; with EIO the same board falls back to
// the channel. In OtherTypeNoChannel the state is NONE although the device stays open, so the
// caller must close the descriptor whatever the state says.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenBoard,
    testing::Values(
        OpenCase{"NothingThere", false, false, 1, 0, peer::BOARD_STATE_NONE, false, false},
        OpenCase{"Type1NoChannel", true, false, 1, 0, peer::BOARD_STATE_TYPE1, true, false},
        OpenCase{"Type1Channel", true, true, 1, 0, peer::BOARD_STATE_CHANNEL, true, true},
        OpenCase{"Type3DeviceOnly", true, true, 3, 0, peer::BOARD_STATE_DEVICE, true, false},
        OpenCase{"OtherTypeNoChannel", true, false, 7, 0, peer::BOARD_STATE_NONE, true, false},
        OpenCase{"OtherTypeChannel", true, true, 7, 0, peer::BOARD_STATE_CHANNEL, true, true},
        OpenCase{"QueryFailsChannel", true, true, 3, EIO, peer::BOARD_STATE_CHANNEL, true, true},
        OpenCase{"DriverOnly", false, true, 3, 0, peer::BOARD_STATE_CHANNEL, false, true}),
    [](const testing::TestParamInfo<OpenCase> &i) { return std::string(i.param.name); });

TEST(BoardQuery, RetriesWhileBusyAtMostFiveTimes) {
  sbxtest::TempRoot root;
  struct Case {
    // Number of queries answered as busy before one succeeds. With 4 the fifth and last attempt
    // succeeds; with 5 all the attempts are used up and the result is -1.
    int busy;
    int result, queries;
  } cases[] = {{0, 0, 1}, {4, 0, 5}, {5, -1, 5}, {9, -1, 5}};
  for (const Case &c : cases) {
    peertest::FakeBoard board;
    board.busy_queries = c.busy;
    board.board_type = 3;
    const int fd = peer::peerdev_open(peer::BOARD_DEVICE_PATH, 0);
    unsigned char reply[peer::BOARD_QUERY_REPLY_SIZE] = {};
    EXPECT_EQ(peer::board_query(fd, reply), c.result) << c.busy;
    EXPECT_EQ(board.queries, c.queries) << c.busy;
    // A failed query leaves the caller's zeroed reply without a type, so 3 may appear only
    // together with result 0.
    EXPECT_EQ(reply[peer::BOARD_TYPE_OFFSET], c.result == 0 ? 3 : 0);
    (void)peer::peerdev_close(fd);
  }
  peertest::FakeBoard board;
  board.query_errno = EIO;  // not busy: no second try
  const int fd = peer::peerdev_open(peer::BOARD_DEVICE_PATH, 0);
  unsigned char reply[peer::BOARD_QUERY_REPLY_SIZE];
  EXPECT_EQ(peer::board_query(fd, reply), -1);
  EXPECT_EQ(board.queries, 1);
  (void)peer::peerdev_close(fd);
}

// A PDU owns its list of variables, so it has to be released through the library instead of with
// delete.
struct PduFree {
  void operator()(netsnmp_pdu *p) const { snmp_free_pdu(p); }
};

// The board road on a small trap request; the log it wrote.
class BoardRoad : public testing::Test {
 protected:
  void SetUp() override {
    netsnmp_session unused;
    snmp_sess_init(&unused);
    pdu.reset(snmp_pdu_create(SNMP_MSG_TRAP));
    oid name[] = {1, 3, 6, 1, 2, 1, 1, 5};
    // The 8 is the number of sub-identifiers in `name` and must match the array; 's' makes the
    // value a string.
    ASSERT_EQ(snmp_add_var(pdu.get(), name, 8, 's', "box"), 0);
    // The open warning is given once per process, so without this reset the no-device test would
    // depend on which tests ran before it.
    peer::board_forget_warning();
  }
  // Returns what the call logged, which is empty when the record was taken and answered without
  // error.
  std::string send(std::chrono::milliseconds limit = peer::BOARD_ANSWER_LIMIT) {
    testing::internal::CaptureStderr();
    peer::board_send_trap(11003, pdu.get(), limit);
    return testing::internal::GetCapturedStderr();
  }
  // The record the board took: 52 + 47 bytes, trap 11003.
  void expect_record(size_t at = 0, size_t padded = 99) {
    // A failed ASSERT leaves only this helper, so tests wrap the call in ASSERT_NO_FATAL_FAILURE
    // to stop as well.
    ASSERT_GT(board.records.size(), at);
    const auto &r = board.records[at];
    ASSERT_EQ(r.size(), padded);
    EXPECT_EQ(r[0] | r[1] << 8, 99);
    // Both numbers are stored low byte first: 11003 is 42 * 256 + 251, so r[12] is 251 and r[13]
    // is 42.
    EXPECT_EQ(r[12] | r[13] << 8, 11003);
  }

  sbxtest::TempRoot root;
  peertest::FakeBoard board;
  // Stays owned by the fixture: board_send_trap only borrows it, and some tests send the same PDU
  // several times.
  std::unique_ptr<netsnmp_pdu, PduFree> pdu;
};

TEST_F(BoardRoad, ChannelCarriesTheRecordAndTheAnswer) {
  const std::string log = send();
  EXPECT_EQ(log, "");
  ASSERT_NO_FATAL_FAILURE(expect_record(0, 104));  // the channel rounds to 8-byte units
  EXPECT_EQ(board.record_ioctls, 0);
  EXPECT_EQ(board.open_fds, 0);
}

TEST_F(BoardRoad, Type3BoardTakesTheRecordByIoctlEvenWithAChannel) {
  board.board_type = 3;
  EXPECT_EQ(send(), "");
  EXPECT_EQ(board.record_ioctls, 1);
  EXPECT_EQ(board.channel_opens, 0);
  ASSERT_NO_FATAL_FAILURE(expect_record());
  EXPECT_EQ(board.open_fds, 0);
}

TEST_F(BoardRoad, DeviceWithoutChannelTakesTheRecordByIoctl) {
  board.driver_present = false;
  board.board_type = 1;
  EXPECT_EQ(send(), "");
  // By ioctl the record keeps its 99 bytes; the padding to 104 belongs to the channel.
  ASSERT_NO_FATAL_FAILURE(expect_record());
}

TEST_F(BoardRoad, ErrorAnswersAreLogged) {
  // A negative status or a nonzero result is an error; a positive status such as 1 is not.
  struct Case {
    int16_t status;
    uint32_t result;
    bool error;
  } cases[] = {{0, 0, false}, {-1, 0, true}, {0, 5, true}, {1, 0, false}};
  // Type 1 goes over the channel and type 3 by ioctl, and both must judge the same answer alike.
  for (bool channel : {true, false}) {
    board.board_type = channel ? 1 : 3;
    for (const Case &c : cases) {
      board.answer = peertest::FakeBoard::answer_of(c.status, c.result);
      EXPECT_EQ(count_of(send(), ERROR_RESPONSE), c.error ? 1u : 0u) << c.status << " " << c.result;
    }
  }
}

TEST_F(BoardRoad, CutAnswerCountsShortAnswerDoesNot) {
  board.answer = peertest::FakeBoard::answer_of(0, 0, 40);
  EXPECT_EQ(send(), "");
  // Eight bytes are too few to be judged as an answer, so this counts as a failed send, not as an
  // error response, even though they are all zero.
  board.answer = std::vector<unsigned char>(8, 0);
  EXPECT_TRUE(only_line(send(), SEND_FAILED));
}

TEST_F(BoardRoad, FailuresLogTheSendFailureLine) {
  board.reset_at_open = true;
  EXPECT_TRUE(only_line(send(), SEND_FAILED));
  board.reset_at_open = false;
  // Type 3 moves the send to the ioctl, which now fails with EIO; the log line is the same as for
  // a channel reset.
  board.board_type = 3;
  board.record_errno = EIO;
  EXPECT_TRUE(only_line(send(), SEND_FAILED));
  EXPECT_EQ(board.open_fds, 0);
}

TEST_F(BoardRoad, SilentBoardIsGivenUpAfterTheLimit) {
  board.answers = false;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(only_line(send(200ms), SEND_FAILED));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  // More than one wait shows that the limit covers the whole answer, not a single wait.
  EXPECT_GT(board.waits, 1);
  EXPECT_EQ(board.open_fds, 0);
}

TEST_F(BoardRoad, NoDeviceAndNoDriverWarnsOnce) {
  board.device_present = false;
  board.driver_present = false;
  EXPECT_TRUE(only_line(send(), OPEN_FAILED));
  // The second trap is dropped silently, which keeps a host without the board from logging a line
  // for each trap.
  EXPECT_EQ(send(), "");
  EXPECT_TRUE(board.records.empty());
}

}  // namespace
