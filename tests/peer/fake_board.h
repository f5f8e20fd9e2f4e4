// An in-process management board for tests, behind the peer's device seam.
//
// It plays both drivers: the board device answers the type query and takes trap records by
// ioctl; the channel driver opens a channel whose rings (set up with the peer's own ring
// functions) lie in memory below 4 GiB that the fake shares with the peer, and keeps the
// driver's half of the rules in peer/boardshare.h. The board does its work when the peer asks
// the driver to wait: it reads what the doorbell announced and places its answer.
//
// One fake at a time; it installs itself on construction and removes itself on destruction.
#pragma once

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "peer/boardchan.h"
#include "peer/boardrec.h"
#include "peer/boardring.h"
#include "peer/boardshare.h"
#include "peer/peerdev.h"
#include "runtime/paths.h"

namespace peertest {

class FakeBoard {
 public:
  // What the fake does.
  bool device_present = true;  // /dev/vlthealth/vrid opens
  bool driver_present = true;  // /dev/vltci opens
  uint8_t board_type = 1;      // byte 68 of the query reply
  int busy_queries = 0;        // that many queries fail with EBUSY first
  int query_errno = 0;         // non-zero: every query fails with it (after the busy ones)
  int open_status = 0;         // status word of a channel open
  int record_errno = 0;        // non-zero: the record ioctl fails with it
  bool reset_at_open = false;  // the rings carry the reset flag
  bool answers = true;         // the board answers every record it reads
  bool wait_fails = false;     // the driver's wait request fails
  std::vector<unsigned char> answer = std::vector<unsigned char>(12, 0);

  // What the fake saw.
  std::vector<std::vector<unsigned char>> records;  // trap records, by either road
  int queries = 0, record_ioctls = 0, channel_opens = 0, waits = 0;
  int open_fds = 0;  // descriptors not yet closed

  FakeBoard() {
    current() = this;
    peer::peerdev_install(&OPS);
  }
  ~FakeBoard() {
    peer::peerdev_install(nullptr);
    current() = nullptr;
    unmap();
  }
  FakeBoard(const FakeBoard &) = delete;
  FakeBoard &operator=(const FakeBoard &) = delete;

  // An answer with that status and result.
  static std::vector<unsigned char> answer_of(int16_t status, uint32_t result, size_t size = 12) {
    std::vector<unsigned char> a(size, 0);
    std::memcpy(a.data() + 4, &status, sizeof status);
    std::memcpy(a.data() + 8, &result, sizeof result);
    return a;
  }

  // The open channel's rings (null when none is open).
  uint64_t *send_slots() const { return send_slots_; }
  uint64_t *recv_slots() const { return recv_slots_; }

  // Makes the board do its work now: read announced messages and answer them.
  void serve() {
    if (doorbell_ == nullptr) return;
    if (__atomic_exchange_n(doorbell_, 0u, __ATOMIC_ACQ_REL) == 0) return;
    uint32_t payload = 0;
    while (device_take(send_slots_, send_cursor_, &payload)) {
      const size_t length = peer::desc_length(payload);
      const unsigned char *at = send_buffers_ + (size_t{peer::desc_index(payload)} << log2_);
      records.emplace_back(at, at + std::min(length, buffer_size()));
      device_post(send_slots_, send_cursor_ - 1,
                  peer::desc_payload(peer::desc_index(payload), buffer_size()));
      if (answers) (void)deliver(answer);
    }
  }

  // Places a message in the oldest free receive buffer and posts it. false when none is free.
  bool deliver(const std::vector<unsigned char> &message) {
    uint32_t payload = 0;
    if (!device_take(recv_slots_, recv_cursor_, &payload)) return false;
    const uint32_t index = peer::desc_index(payload);
    const size_t n = std::min(message.size(), buffer_size());
    std::memcpy(recv_buffers_ + (size_t{index} << log2_), message.data(), n);
    device_post(recv_slots_, recv_cursor_ - 1, peer::desc_payload(index, n));
    return true;
  }

 private:
  static constexpr int BOARD_FD = 9001;
  static constexpr int CHANNEL_FD = 9002;
  static constexpr size_t RING_AREA = 4096;
  static constexpr const char *CHANNEL_NAME = "fake-board-channel";

  static FakeBoard *&current() {
    static FakeBoard *board = nullptr;
    return board;
  }

  static unsigned char *at(uint32_t address) {
    return reinterpret_cast<unsigned char *>(static_cast<uintptr_t>(address));
  }
  static uint32_t address_of(const void *p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
  }
  static uint64_t *counter(uint64_t *slots, size_t offset) {
    return reinterpret_cast<uint64_t *>(reinterpret_cast<unsigned char *>(slots) -
                                        peer::RING_SLOTS_OFF + offset);
  }
  static uint32_t *word(uint64_t *slots, size_t offset) {
    return reinterpret_cast<uint32_t *>(reinterpret_cast<unsigned char *>(slots) -
                                        peer::RING_SLOTS_OFF + offset);
  }

  size_t buffer_size() const { return size_t{1} << log2_; }

  // The board's side of rule 2: device_take reads the slot at the board's cursor, which must be
  // full and not yet posted, and moves the cursor on; device_post then posts that slot with the
  // payload the board gives it. false when the cursor has reached the producer.
  static bool device_take(uint64_t *slots, uint64_t &cursor, uint32_t *payload) {
    if (slots == nullptr) return false;
    if (cursor >= __atomic_load_n(counter(slots, peer::RING_PRODUCER_OFF), __ATOMIC_ACQUIRE))
      return false;
    const uint64_t mask = *word(slots, peer::RING_MASK_OFF);
    const uint64_t v = __atomic_load_n(&slots[cursor & mask], __ATOMIC_ACQUIRE);
    if ((v & peer::SLOT_FULL) == 0 || (v & peer::SLOT_POSTED) != 0) return false;
    *payload = static_cast<uint32_t>(v & peer::SLOT_PAYLOAD);
    ++cursor;
    return true;
  }
  static void device_post(uint64_t *slots, uint64_t position, uint32_t payload) {
    const uint64_t mask = *word(slots, peer::RING_MASK_OFF);
    uint64_t *slot = &slots[position & mask];
    const uint64_t v = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    (void)peer::cas64(slot, v, (v & ~peer::SLOT_PAYLOAD) | payload | peer::SLOT_POSTED);
  }

  void unmap() {
    if (memory_ != nullptr) munmap(memory_, memory_size_);
    memory_ = nullptr;
    send_slots_ = recv_slots_ = nullptr;
    doorbell_ = nullptr;
    send_cursor_ = recv_cursor_ = 0;
  }

  int open_channel(peer::ci_channel *c) {
    ++channel_opens;
    if (open_status != 0) {
      c->status.set(open_status);
      return 0;
    }
    const uint32_t count = c->send_count.get();
    log2_ = 0;
    while ((size_t{1} << log2_) < c->send_size.get()) ++log2_;
    memory_size_ = 3 * RING_AREA + 2 * size_t{count} * buffer_size();
    void *m = mmap(nullptr, memory_size_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (m == MAP_FAILED) {
      c->status.set(14);
      return 0;
    }
    memory_ = static_cast<unsigned char *>(m);
    send_slots_ = peer::ci_ring_init(memory_, count, 0);
    recv_slots_ = peer::ci_ring_init(memory_ + RING_AREA, count, 0);
    doorbell_ = reinterpret_cast<uint32_t *>(memory_ + 2 * RING_AREA);
    send_buffers_ = memory_ + 3 * RING_AREA;
    recv_buffers_ = send_buffers_ + count * buffer_size();
    uint32_t payload = 0;
    for (uint32_t i = 0; i < count; ++i) {
      (void)peer::ci_ring_put(send_slots_, peer::desc_payload(i, buffer_size()));
      (void)device_take(send_slots_, send_cursor_, &payload);  // free: posted, full size
      device_post(send_slots_, send_cursor_ - 1, payload);
      (void)peer::ci_ring_put(recv_slots_, peer::desc_payload(i, buffer_size()));
    }
    if (reset_at_open) {
      *word(send_slots_, peer::RING_RESET_OFF) = 1;
      *word(recv_slots_, peer::RING_RESET_OFF) = 1;
    }
    auto fill = [this](peer::ci_ring_ref &ref, uint64_t *slots, unsigned char *buffers) {
      ref.slots.set(address_of(slots));
      ref.buffers.set(address_of(buffers));
      ref.size_log2.set(log2_);
    };
    fill(c->send, send_slots_, send_buffers_);
    fill(c->recv, recv_slots_, recv_buffers_);
    c->doorbell.set(address_of(doorbell_));
    std::snprintf(c->name, sizeof c->name, "%s", CHANNEL_NAME);
    c->status.set(0);
    return 0;
  }

  int board_ioctl(peer::board_request *r) {
    const unsigned char *message = at(r->message.get());
    uint16_t command = 0;
    std::memcpy(&command, message + 4, sizeof command);
    if (r->message_length.get() == sizeof(peer::board_query_msg) &&
        command == peer::BOARD_QUERY_COMMAND) {
      ++queries;
      if (busy_queries > 0) {
        --busy_queries;
        errno = EBUSY;
        return -1;
      }
      if (query_errno != 0) {
        errno = query_errno;
        return -1;
      }
      std::memset(at(r->reply.get()), 0, r->reply_size.get());
      at(r->reply.get())[peer::BOARD_TYPE_OFFSET] = board_type;
      return 0;
    }
    ++record_ioctls;
    records.emplace_back(message, message + r->message_length.get());
    if (record_errno != 0) {
      errno = record_errno;
      return -1;
    }
    std::memcpy(at(r->reply.get()), answer.data(),
                std::min<size_t>(answer.size(), r->reply_size.get()));
    return 0;
  }

  static int fake_open(const char *path, int) {
    FakeBoard *b = current();
    if (path == rt::host_path(peer::BOARD_DEVICE_PATH) && b->device_present) {
      ++b->open_fds;
      return BOARD_FD;
    }
    if (path == rt::host_path(peer::CI_DEVICE_PATH) && b->driver_present) {
      ++b->open_fds;
      return CHANNEL_FD;
    }
    errno = ENOENT;
    return -1;
  }
  static int fake_ioctl(int fd, unsigned long request, void *arg) {
    FakeBoard *b = current();
    if (fd == BOARD_FD && request == peer::BOARD_IOCTL)
      return b->board_ioctl(static_cast<peer::board_request *>(arg));
    if (fd == CHANNEL_FD && request == peer::CI_IOCTL_OPEN)
      return b->open_channel(static_cast<peer::ci_channel *>(arg));
    if (fd == CHANNEL_FD && request == peer::CI_IOCTL_OPEN_BY_NAME) {
      // The one channel the fake knows, with the board road's counts and sizes.
      auto *c = static_cast<peer::ci_channel *>(arg);
      if (std::strncmp(c->name, CHANNEL_NAME, sizeof c->name) != 0) {
        c->status.set(4);
        return 0;
      }
      c->send_count.set(10);
      c->send_size.set(4096);
      return b->open_channel(c);
    }
    if (fd == CHANNEL_FD && request == peer::CI_IOCTL_WAIT) {
      ++b->waits;
      if (b->wait_fails) {
        errno = EIO;
        return -1;
      }
      b->serve();
      return 0;
    }
    errno = ENOTTY;
    return -1;
  }
  static int fake_close(int fd) {
    FakeBoard *b = current();
    --b->open_fds;
    if (fd == CHANNEL_FD) b->unmap();
    return 0;
  }

  static constexpr peer::PeerDevOps OPS = {fake_open, fake_ioctl, fake_close};

  unsigned char *memory_ = nullptr;
  size_t memory_size_ = 0;
  uint64_t *send_slots_ = nullptr, *recv_slots_ = nullptr;
  unsigned char *send_buffers_ = nullptr, *recv_buffers_ = nullptr;
  uint32_t *doorbell_ = nullptr;
  uint32_t log2_ = 12;
  uint64_t send_cursor_ = 0, recv_cursor_ = 0;
};

}  // namespace peertest
