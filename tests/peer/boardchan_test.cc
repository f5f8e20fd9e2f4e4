/*
 * Drives the peer's board channel against an in-process fake: messages leave through the send ring
 * and answers come back through the receive ring. The fake works on the test's own thread, and
 * only inside a driver wait or a direct serve(), so a test decides exactly when messages are read
 * and send buffers freed. The fixture gives each direction ten buffers of 4096 bytes. The last two
 * tests need no board and check the error texts and the packed parameter words.
 */
#include "peer/boardchan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "peer/boardring.h"
#include "tests/peer/fake_board.h"
#include "tests/support/fixtures.h"

namespace {

class Channel : public testing::Test {
 protected:
  // Opens the channel as the board road does. The error code.
  int open() { return peer::ci_open_channel(name, &channel, 10, 4096, 10, 4096, nullptr, nullptr); }
  // Runs after failed opens too, when channel is still null. The count then shows whether the
  // failing open closed the driver it had already opened, as with status 13.
  void TearDown() override {
    (void)peer::ci_close_channel(channel);
    EXPECT_EQ(board.open_fds, 0);
  }

  sbxtest::TempRoot root;
  peertest::FakeBoard board;
  peer::ci_channel *channel = nullptr;
  char name[peer::CI_NAME_SIZE] = {};
};

TEST_F(Channel, OpenFillsTheBlockAndReturnsTheName) {
  ASSERT_EQ(open(), 0);
  ASSERT_NE(channel, nullptr);
  EXPECT_STREQ(name, "fake-board-channel");
  EXPECT_EQ(channel->send_count.get(), 10u);
  EXPECT_EQ(channel->recv_size.get(), 4096u);
  EXPECT_EQ(channel->want_name.get(), 1u);
  EXPECT_EQ(channel->status.get(), 0);
  EXPECT_GE(channel->fd.get(), 0);
}

TEST_F(Channel, OpenFailuresReturnTheirCodes) {
  // The driver's ioctl itself succeeds here; the failure travels in the status word, which open
  // hands back unchanged.
  board.open_status = 13;
  EXPECT_EQ(open(), 13);
  EXPECT_EQ(channel, nullptr);
  board.driver_present = false;
  EXPECT_EQ(open(), peer::CI_NOT_LOADED);
  EXPECT_EQ(peer::ci_open_channel_by_name(nullptr, &channel), peer::CI_NEED_KEY);
  alignas(8) static unsigned char high_params[64];  // in the program's image, not low memory
  // The address must fit in 32 bits to be accepted. A program loaded below 4 GiB would have a
  // valid address here, so the check runs only when the array really lies higher.
  if (reinterpret_cast<uintptr_t>(high_params) > UINT32_MAX) {
    EXPECT_EQ(peer::ci_open_channel(nullptr, &channel, 10, 4096, 10, 4096, high_params, nullptr),
              peer::CI_BAD_PARAMETER);
  }
}

TEST_F(Channel, OpenByNameFindsTheNamedChannelOnly) {
  EXPECT_EQ(peer::ci_open_channel_by_name("another", &channel), 4);
  EXPECT_EQ(channel, nullptr);
  // The fake would answer 4 for a name it does not know, so this different code shows that the
  // long name is refused rather than cut and looked up.
  EXPECT_EQ(peer::ci_open_channel_by_name(std::string(200, 'n').c_str(), &channel),
            peer::CI_BAD_PARAMETER);
  ASSERT_EQ(peer::ci_open_channel_by_name("fake-board-channel", &channel), 0);
  int error = -1;
  EXPECT_EQ(peer::ci_send(channel, "hello", 5, &error, 0), 5u);
  EXPECT_EQ(error, 0);
}

TEST_F(Channel, MessageGoesOutAndTheAnswerComesBack) {
  ASSERT_EQ(open(), 0);
  const std::string record(100, 'r');
  int error = -1;
  EXPECT_EQ(peer::ci_send(channel, record.data(), record.size(), &error, 0), record.size());
  EXPECT_EQ(error, 0);
  // Sixteen bytes against a reply buffer of twelve, so that the receive has to cut.
  board.answer = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  unsigned char reply[12] = {};
  // Nothing there yet without a wait; the wait lets the board answer.
  EXPECT_EQ(peer::ci_recv(channel, reply, sizeof reply, &error, 0), 0u);
  EXPECT_EQ(error, peer::CI_RECV_EMPTY);
  EXPECT_EQ(peer::ci_recv(channel, reply, sizeof reply, &error, 50000), 12u);
  EXPECT_EQ(error, peer::CI_TOO_LONG);  // 16 bytes cut to 12
  EXPECT_EQ(reply[11], 12);
  ASSERT_EQ(board.records.size(), 1u);
  // The board saw the message rounded up to 8-byte units.
  EXPECT_EQ(board.records[0].size(), 104u);
  // 100 bytes take 13 units of 8, so the record has 4 bytes of padding that are not compared.
  EXPECT_EQ(std::string(board.records[0].begin(), board.records[0].begin() + 100), record);
}

// Opening fills positions 0 to 9 of 16 slots, so message 6 is the first to wrap to slot 0. Forty
// rounds over ten buffers pass only if both sides keep handing their buffers back.
TEST_F(Channel, DescriptorsAreReusedPastTheRingsEnd) {
  ASSERT_EQ(open(), 0);
  board.answer = std::vector<unsigned char>(8, 0x5A);
  for (int i = 0; i < 40; ++i) {
    const std::string message = "message " + std::to_string(i);
    int error = -1;
    ASSERT_EQ(peer::ci_send(channel, message.data(), message.size(), &error, 0), message.size());
    ASSERT_EQ(error, 0) << i;
    unsigned char reply[8] = {};
    // The non-zero wait is what makes the fake read the message and place its answer.
    ASSERT_EQ(peer::ci_recv(channel, reply, sizeof reply, &error, 1), 8u) << i;
    ASSERT_EQ(error, 0) << i;
    const std::vector<unsigned char> &seen = board.records.back();
    ASSERT_EQ(std::string(seen.begin(), seen.begin() + message.size()), message);
  }
}

TEST_F(Channel, SendRefusesWaitingAFullRingAndCutsLongMessages) {
  ASSERT_EQ(open(), 0);
  int error = -1;
  const std::vector<unsigned char> big(5000, 'b');
  // Refused before a descriptor is taken: the ten sends that follow still find all ten free.
  EXPECT_EQ(peer::ci_send(channel, big.data(), big.size(), &error, 1), 0u);
  EXPECT_EQ(error, peer::CI_POLL_ONLY);
  EXPECT_EQ(peer::ci_send(channel, big.data(), big.size(), &error, 0), 4096u);
  EXPECT_EQ(error, peer::CI_TOO_LONG);
  // The board reads nothing: the other nine free descriptors go, then the ring is out of them.
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(peer::ci_send(channel, "x", 1, &error, 0), 1u);
    EXPECT_EQ(error, 0);
  }
  // The limit is the ten descriptors, not the 16 slots of the ring.
  EXPECT_EQ(peer::ci_send(channel, "x", 1, &error, 0), 0u);
  EXPECT_EQ(error, peer::CI_SEND_FULL);
  // Without answers, serve() leaves the receive ring alone and only gives the send buffers back.
  board.answers = false;
  board.serve();  // the board reads them all and frees the descriptors
  ASSERT_EQ(board.records.size(), 10u);
  EXPECT_EQ(board.records[0].size(), 4096u);
  EXPECT_EQ(peer::ci_send(channel, "x", 1, &error, 0), 1u);
  EXPECT_EQ(error, 0);
}

TEST_F(Channel, ResetAdapterIsError38BothWays) {
  board.reset_at_open = true;
  ASSERT_EQ(open(), 0);
  int error = -1;
  EXPECT_EQ(peer::ci_send(channel, "x", 1, &error, 0), 0u);
  EXPECT_EQ(error, peer::CI_RESET);
  unsigned char reply[12];
  testing::internal::CaptureStderr();
  // A wait is allowed, but the reset flag is seen first, so the driver is never asked; the zero
  // wait count below confirms it.
  EXPECT_EQ(peer::ci_recv(channel, reply, sizeof reply, &error, 50000), 0u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("***Channel Reset\n"), std::string::npos);
  EXPECT_EQ(error, peer::CI_RESET);
  EXPECT_EQ(board.waits, 0);
}

TEST_F(Channel, FailedWaitIsError38) {
  ASSERT_EQ(open(), 0);
  // The wait request now returns -1 with EIO. The caller gets the same code as for a reset, and
  // only the text on stderr tells the two apart.
  board.wait_fails = true;
  unsigned char reply[12];
  int error = -1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(peer::ci_recv(channel, reply, sizeof reply, &error, 50000), 0u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("IOCTL returned with failure: "),
            std::string::npos);
  EXPECT_EQ(error, peer::CI_RESET);
}

TEST_F(Channel, WaitWithoutAnAnswerIsAnEmptyRing) {
  ASSERT_EQ(open(), 0);
  board.answers = false;
  unsigned char reply[12];
  int error = -1;
  // The wait itself succeeds, so finding nothing afterwards is CI_RECV_EMPTY and not CI_RESET.
  EXPECT_EQ(peer::ci_recv(channel, reply, sizeof reply, &error, 50000), 0u);
  EXPECT_EQ(error, peer::CI_RECV_EMPTY);
  EXPECT_EQ(board.waits, 1);  // one wait, then one more look
}

TEST(ChannelTexts, ErrorTextsAndTheirEnd) {
  EXPECT_STREQ(peer::ci_error_text(0), "Successful.");
  EXPECT_STREQ(peer::ci_error_text(20), "The send fifo is full.");
  EXPECT_STREQ(peer::ci_error_text(38),
               "The target channel has been disconnected due to an adapter reset.");
  EXPECT_STREQ(peer::ci_error_text(39), "An invalid parameter was passed to this routine.");
  // 40 is the first code past the last text, and -1 checks the lower end.
  for (int code : {40, 57, -1})
    EXPECT_STREQ(peer::ci_error_text(code), "Error code not supported.");
}

TEST(ChannelParams, WordsPackSlotsSizeCountAndFlag) {
  unsigned char p[peer::CI_PARAMS_SIZE];
  ASSERT_EQ(peer::ci_make_params(p, 10, 4096, 1, 3, 100, 0), 0);
  uint32_t send, recv;
  std::memcpy(&send, p, 4);
  std::memcpy(&recv, p + 4, 4);
  // Ten buffers need 16 slots, stored as 15 from bit 4; 4096 is 2 to the 12th; the count is stored
  // less one, as 9 from bit 18; the flag is bit 31.
  EXPECT_EQ(send, 15u << 4 | 12u | 9u << 18 | 1u << 31);
  EXPECT_EQ(recv, 3u << 4 | 7u | 2u << 18);  // 100 bytes rounds up to the 128 minimum
  EXPECT_EQ(peer::ci_make_params(p, 4097, 4096, 0, 1, 1, 0), peer::CI_BAD_COUNT);
  EXPECT_EQ(peer::ci_make_params(p, 1, 4097, 0, 1, 1, 0), peer::CI_BAD_SIZE);
  // 8192 is a power of two but too large, and here it is the receive side that is checked.
  EXPECT_EQ(peer::ci_make_params(p, 1, 1, 0, 1, 8192, 0), peer::CI_BAD_SIZE);
}

}  // namespace
