/*
 * Carries one trap record to the management board and reads back a fixed-size reply.
 * board_send_trap builds the record in low memory, lets open_board pick the route, sends it with
 * exchange_channel or exchange_device and then judges the reply. The descriptor and the channel
 * belong to local owners, so each trap opens and closes its own. Only last_state and
 * open_warning_logged outlive a call, and neither has a lock.
 */
#include "peer/board.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "peer/boardrec.h"
#include "peer/boardshare.h"
#include "peer/peerdev.h"
#include "runtime/log.h"

namespace peer {

namespace {

constexpr int QUERY_ATTEMPTS = 5;
constexpr size_t LOW_PAGE = 4096;
constexpr size_t QUERY_REPLY_AT = 128;    // in the query's page
constexpr size_t RECORD_REPLY_AT = 4112;  // behind a full record buffer, 8-aligned
constexpr size_t RECORD_PAGES = 2 * LOW_PAGE;
// The reply area must start behind the record and end inside the mapping; 8192 - 4112 leaves 4080
// bytes for it.
static_assert(RECORD_REPLY_AT >= ZEB_RECORD_BUFFER &&
              RECORD_REPLY_AT + sizeof(board_reply) <= RECORD_PAGES);

constexpr const char SEND_FAILED[] = "do_snmp_trap: send trap over Remote Orvanta Board failed.\n";
constexpr const char ERROR_RESPONSE[] =
    "do_snmp_trap: Error Response received from Remote Orvanta Board.\n";

int last_state = BOARD_STATE_NONE;
bool open_warning_logged = false;

// Memory handed to the board device by address: the address fields hold 32 bits, so it is
// mapped below 4 GiB (MAP_32BIT).
class LowBuffer {
 public:
  // Anonymous pages start as zeros, so a reply area the driver has not written reads as 0. The
  // constructor cannot report a failed mapping: check valid() before using data() or address().
  explicit LowBuffer(size_t size) : size_(size) {
    void *p =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    data_ = p == MAP_FAILED ? nullptr : static_cast<unsigned char *>(p);
  }
  ~LowBuffer() {
    if (data_ != nullptr) munmap(data_, size_);
  }
  // A copy would unmap the same pages a second time.
  LowBuffer(const LowBuffer &) = delete;
  LowBuffer &operator=(const LowBuffer &) = delete;

  bool valid() const { return data_ != nullptr; }
  unsigned char *data() const { return data_; }
  // The narrowing cast loses nothing, because the whole mapping lies below 4 GiB.
  uint32_t address(size_t offset = 0) const {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data_) + offset);
  }

 private:
  unsigned char *data_ = nullptr;
  size_t size_;
};

struct ChannelClose {
  void operator()(ci_channel *c) const { (void)ci_close_channel(c); }
};
using ChannelPtr = std::unique_ptr<ci_channel, ChannelClose>;

// The record through the channel and the board's answer within limit. false on any failure.
bool exchange_channel(ci_channel *channel, const unsigned char *record, size_t length,
                      board_reply &answer, std::chrono::milliseconds limit) {
  // A record cut to the descriptor size sets CI_TOO_LONG, so it counts as a failure here although
  // the shortened record has already gone out.
  int error = CI_OK;
  (void)ci_send(channel, record, length, &error, 0);
  if (error != CI_OK) return false;
  unsigned char bytes[sizeof(board_reply)] = {};
  size_t got = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The body runs at least once, even with a limit of 0. One receive waits up to 50 ms and the
  // deadline is looked at only between receives, so the total can pass the limit by about one such
  // wait. Errors other than an empty ring end the loop at once.
  do {
    got = ci_recv(channel, bytes, sizeof bytes, &error, BOARD_RECV_TIMEOUT);
  } while (error == CI_RECV_EMPTY && std::chrono::steady_clock::now() < deadline);
  // A longer answer is cut to the reply and counts (22); a shorter one is no reply.
  if ((error != CI_OK && error != CI_TOO_LONG) || got < sizeof bytes) return false;
  std::memcpy(&answer, bytes, sizeof answer);
  return true;
}

// The record through the board device in one request. false on failure.
bool exchange_device(int board_fd, const LowBuffer &low, size_t length, board_reply &answer) {
  // Record and reply share one mapping: the record at offset 0, the reply at RECORD_REPLY_AT. The
  // caller must have built the record in low already.
  board_request request{};
  request.message.set(low.address());
  request.message_length.set(static_cast<uint16_t>(length));
  request.reply.set(low.address(RECORD_REPLY_AT));
  request.reply_size.set(sizeof(board_reply));
  if (peerdev_ioctl(board_fd, BOARD_IOCTL, &request) != 0) return false;
  std::memcpy(&answer, low.data() + RECORD_REPLY_AT, sizeof answer);
  return true;
}

}  // namespace

int board_query(int board_fd, unsigned char *reply) {
  LowBuffer low(LOW_PAGE);
  if (!low.valid()) return -1;
  board_query_msg query{};
  query.length.set(sizeof query);
  query.command.set(BOARD_QUERY_COMMAND);
  std::memcpy(low.data(), &query, sizeof query);
  board_request request{};
  request.message.set(low.address());
  request.message_length.set(sizeof query);
  request.reply.set(low.address(QUERY_REPLY_AT));
  request.reply_size.set(BOARD_QUERY_REPLY_SIZE);
  int rc = -1;
  for (int i = 0; i < QUERY_ATTEMPTS; ++i) {
    rc = peerdev_ioctl(board_fd, BOARD_IOCTL, &request);
    // Only a busy device is asked again, and without a pause; another error ends the loop at once.
    if (rc == 0 || errno != EBUSY) break;
  }
  // After a failure the caller's buffer keeps what it held, so callers initialise it themselves.
  if (rc == 0) std::memcpy(reply, low.data() + QUERY_REPLY_AT, BOARD_QUERY_REPLY_SIZE);
  return rc;
}

board_state open_board(ci_channel **channel, int *board_fd) {
  *channel = nullptr;
  board_state state = BOARD_STATE_NONE;
  *board_fd = peerdev_open(BOARD_DEVICE_PATH, O_RDWR);
  // The descriptor stays open whatever the query yields, and the caller must close it, also when a
  // channel is opened as well.
  if (*board_fd >= 0) {
    unsigned char reply[BOARD_QUERY_REPLY_SIZE] = {};
    if (board_query(*board_fd, reply) == 0) {
      // A type 3 board takes records through the device itself, so no channel is tried and
      // *channel stays null.
      if (reply[BOARD_TYPE_OFFSET] == BOARD_TYPE_3) {
        last_state = BOARD_STATE_DEVICE;
        return BOARD_STATE_DEVICE;
      }
      if (reply[BOARD_TYPE_OFFSET] == BOARD_TYPE_1) state = BOARD_STATE_TYPE1;
    }
  }
  (void)ci_init(0);
  char name[CI_NAME_SIZE];
  // An open channel overrides the type 1 state, so BOARD_STATE_TYPE1 is returned only when the
  // channel could not be opened.
  if (ci_open_channel(name, channel, BOARD_CHANNEL_COUNT, BOARD_CHANNEL_SIZE, BOARD_CHANNEL_COUNT,
                      BOARD_CHANNEL_SIZE, nullptr, nullptr) == 0)
    state = BOARD_STATE_CHANNEL;
  last_state = state;
  return state;
}

int ci_get_state() { return last_state; }

void board_forget_warning() { open_warning_logged = false; }

void board_send_trap(int32_t trap_id, const snmp_pdu *request, std::chrono::milliseconds limit) {
  LowBuffer low(RECORD_PAGES);
  size_t length = ZEB_RECORD_MAX;  // a record never outgrows one channel descriptor
  // Checked before anything is opened, so a record that cannot be built never reaches the board.
  if (!low.valid() || zeb_trap_build(trap_id, request, low.data(), &length) != 0) {
    rt::agentlog_printf(SEND_FAILED);
    return;
  }
  ci_channel *opened = nullptr;
  int fd = -1;
  const board_state state = open_board(&opened, &fd);
  // Ownership is taken straight after open_board, so each return below closes the descriptor.
  rt::Fd device = peerdev_fd(fd);
  ChannelPtr channel(opened);  // closed before the device

  board_reply answer{};
  bool exchanged = false;
  // The channel wins when there is one. Otherwise an open device is used in each remaining state,
  // including BOARD_STATE_NONE after a failed type query.
  if (state == BOARD_STATE_CHANNEL) {
    exchanged = exchange_channel(channel.get(), low.data(), length, answer, limit);
  } else if (device.valid()) {
    exchanged = exchange_device(device.get(), low, length, answer);
  } else {
    // Without a board this point is reached on each trap; the flag keeps the log to one line until
    // board_forget_warning clears it.
    if (!open_warning_logged) {
      open_warning_logged = true;
      rt::agentlog_printf(
          "do_snmp_trap: Open %s failed, traps will not be send over Remote Orvanta Board.\n",
          BOARD_DEVICE_PATH);
    }
    return;
  }
  if (!exchanged) {
    rt::agentlog_printf(SEND_FAILED);
    return;
  }
  if (answer.status.get() == -1 || answer.result.get() != 0) rt::agentlog_printf(ERROR_RESPONSE);
}

}  // namespace peer
