// Mailboxes on the suite's one System V message queue.
//
// The queue's key is ftok(suite_path(FOUNDATION_DIR), MBOX_PROJECT_ID). The peer manager creates
// the queue (mbox_create) and removes it when it stops; agents only open it. Every send and
// receive is staged through a {long mtype; bytes} buffer, so the 20-byte mail_header travels as
// specified: its first word becomes the message type, the rest of the mail the message text.
//
// Any thread may call these functions. mbox_strerror reports the calling thread's last failure.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace rt {

// 0; nothing to prepare.
int mbox_init();

// Removes a queue left on the key by an earlier run, creates a fresh one with permissions 0600
// and raises its byte limit by 4096. The arguments are not used. The queue handle, or -1.
// Creates the ftok anchor directory when it is missing.
[[nodiscard]] int mbox_create(int mailbox, int capacity, const char *name);

// The handle of the existing queue, or -1 when there is none. The name is not used.
[[nodiscard]] int mbox_open(const char *name);

// Removes the queue: 0 or -1.
int mbox_remove(int handle);

// Removes the queue when created is 1 and returns that result, else 0.
int mbox_close(int handle, int created);

// Puts a whole mail (header and body, length bytes, at least the header's first word) on the
// queue as one message for the mailbox in its destination word. The pending alarm is held off
// during the send and re-armed with its remaining seconds afterwards. Waits while the queue is
// full; a signal ends that wait as a failure. The length, or -1.
[[nodiscard]] int mbox_send(int handle, const void *mail, size_t length);

// Takes one mail addressed to mailbox (1 for the peer manager's main mailbox, the caller's own
// process id otherwise) into buf, the header included. Waits unless no_wait is set.
// Result: the mail's total length; 0 when nothing was waiting (no_wait) or a signal ended the
// wait; -1 on any other error. A mail longer than size bytes is taken off the queue, logged and
// skipped, so it cannot block the mailbox.
[[nodiscard]] int mbox_receive(int handle, long mailbox, void *buf, size_t size, bool no_wait);

// The system's text for the error of the calling thread's last failed mailbox call.
const char *mbox_strerror(int code);

// The next transaction id: 1, 2, 3 ... and 1 again after the largest positive value.
int32_t mbox_next_tid();

// The id that follows cur (a negative counter counts as 0).
constexpr int32_t mbox_tid_after(int32_t cur) {
  return (cur < 0 || cur == INT32_MAX) ? 1 : cur + 1;
}

// Owner of a queue handle. A created queue is removed when its owner dies; an opened one is not.
class MailQueue {
 public:
  MailQueue() = default;
  static MailQueue create();  // handle() < 0 when the queue could not be created
  static MailQueue open();
  ~MailQueue();
  MailQueue(MailQueue &&o) noexcept;
  MailQueue &operator=(MailQueue &&o) noexcept;
  MailQueue(const MailQueue &) = delete;
  MailQueue &operator=(const MailQueue &) = delete;

  int handle() const { return handle_; }
  bool valid() const { return handle_ >= 0; }

 private:
  MailQueue(int handle, bool created) : handle_(handle), created_(created) {}
  int handle_ = -1;
  bool created_ = false;
};

}  // namespace rt
