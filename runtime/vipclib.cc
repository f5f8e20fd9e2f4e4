/*
 * Carries mails over one System V message queue by moving a mail's first word into the message
 * type and back. Sends and receives go through a StagedMail, which holds the long type word in
 * front of the remaining bytes. Creator and openers derive the same key from the anchor directory,
 * and the queue must exist before mbox_open can find it. Failing calls leave their error in
 * last_errno for mbox_strerror, and MailQueue ties the removal of a created queue to an object's
 * lifetime.
 */
#include "runtime/vipclib.h"

#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "runtime/log.h"
#include "runtime/paths.h"
#include "runtime/vipc.h"

namespace rt {

static thread_local int last_errno = 0;
static std::atomic<int32_t> tid_counter{0};

// A System V message: the type word, then the mail from its offset 4 on.
struct StagedMail {
  explicit StagedMail(size_t text_size) : bytes(sizeof(long) + text_size) {}
  void *msgp() { return bytes.data(); }
  long type() const {
    long t;
    std::memcpy(&t, bytes.data(), sizeof t);
    return t;
  }
  void set_type(long t) { std::memcpy(bytes.data(), &t, sizeof t); }
  unsigned char *text() { return bytes.data() + sizeof(long); }
  std::vector<unsigned char> bytes;
};

static key_t queue_key(bool create_anchor) {
  std::string anchor = suite_path(FOUNDATION_DIR);
  if (create_anchor) {
    std::error_code ec;
    std::filesystem::create_directories(anchor, ec);
  }
  // ftok works from the directory's device and inode, so it fails when the directory is missing,
  // and a directory deleted and made again can yield another key.
  key_t key = ftok(anchor.c_str(), MBOX_PROJECT_ID);
  if (key == -1) last_errno = errno;
  return key;
}

int mbox_init() { return 0; }

int mbox_create(int, int, const char *) {
  key_t key = queue_key(true);
  if (key == -1) {
    agentlog_printf("ftok failed, path = %s, errno = %d\n", suite_path(FOUNDATION_DIR).c_str(),
                    last_errno);
    return -1;
  }
  // Flags 0 look the queue up without creating it. IPC_EXCL below then makes sure that the queue
  // handed out is a new one.
  int stale = msgget(key, 0);
  if (stale >= 0) msgctl(stale, IPC_RMID, nullptr);

  int handle = msgget(key, IPC_CREAT | IPC_EXCL | 0600);
  if (handle < 0) {
    last_errno = errno;
    agentlog_printf("msgget failed, errno = %d\n", last_errno);
    return -1;
  }
  // From here on failures are logged but the handle is still returned: the queue works with its
  // default byte limit.
  struct msqid_ds ds;
  if (msgctl(handle, IPC_STAT, &ds) != 0) {
    last_errno = errno;
    agentlog_printf("msgctl IPC_STAT failed, errno = %d\n", last_errno);
    return handle;
  }
  ds.msg_qbytes += 4096;
  if (msgctl(handle, IPC_SET, &ds) != 0) {
    last_errno = errno;
    agentlog_printf("msgctl IPC_SET failed, errno = %d\n", last_errno);
  }
  return handle;
}

int mbox_open(const char *) {
  key_t key = queue_key(false);
  if (key == -1) return -1;
  int handle = msgget(key, 0);
  if (handle < 0) last_errno = errno;
  return handle;
}

int mbox_remove(int handle) {
  if (msgctl(handle, IPC_RMID, nullptr) != 0) {
    last_errno = errno;
    return -1;
  }
  return 0;
}

int mbox_close(int handle, int created) { return created == 1 ? mbox_remove(handle) : 0; }

// A bare 20-byte header goes out as 4 bytes in the type and 16 bytes of text, and the result is 20
// again. Lengths stop at INT32_MAX so that the result fits an int.
int mbox_send(int handle, const void *mail, size_t length) {
  if (length < sizeof(int32_t) || length > static_cast<size_t>(INT32_MAX)) {
    last_errno = EINVAL;
    return -1;
  }
  const auto *bytes = static_cast<const unsigned char *>(mail);
  le_i32 dest;
  std::memcpy(&dest, bytes, sizeof dest);

  StagedMail staged(length - sizeof dest);
  staged.set_type(dest.get());
  std::memcpy(staged.text(), bytes + sizeof dest, length - sizeof dest);

  // The poll alarm must neither interrupt the send nor be lost through it.
  unsigned pending = alarm(0);
  int rc = msgsnd(handle, staged.msgp(), length - sizeof dest, 0);
  int err = errno;
  if (pending != 0) alarm(pending);
  if (rc != 0) {
    last_errno = err;
    return -1;
  }
  return static_cast<int>(length);
}

int mbox_receive(int handle, long mailbox, void *buf, size_t size, bool no_wait) {
  if (size < sizeof(int32_t) || size > static_cast<size_t>(INT32_MAX)) {
    last_errno = EINVAL;
    return -1;
  }
  const size_t text_max = size - sizeof(int32_t);
  StagedMail staged(text_max);
  const int flags = no_wait ? IPC_NOWAIT : 0;
  while (true) {
    // n counts the text alone: 16 bytes of text make a mail of 16 + 4 = 20. A message too long for
    // the buffer fails with E2BIG and stays on the queue.
    ssize_t n = msgrcv(handle, staged.msgp(), text_max, mailbox, flags);
    if (n >= 0) {
      le_i32 dest;
      dest.set(static_cast<int32_t>(staged.type()));
      std::memcpy(buf, &dest, sizeof dest);
      std::memcpy(static_cast<unsigned char *>(buf) + sizeof dest, staged.text(),
                  static_cast<size_t>(n));
      return static_cast<int>(n) + static_cast<int>(sizeof dest);
    }
    int err = errno;
    if (err == ENOMSG || err == EINTR) return 0;
    if (err != E2BIG) {
      last_errno = err;
      return -1;
    }
    // Only this process reads its mailbox, so the first message of that type is the long one:
    // take it off the queue, cut to the buffer, and wait for the next mail.
    if (msgrcv(handle, staged.msgp(), text_max, mailbox, IPC_NOWAIT | MSG_NOERROR) >= 0)
      agentlog_printf("mbox_receive: dropped a mail longer than %zu bytes for mailbox %ld\n", size,
                      mailbox);
  }
}

const char *mbox_strerror(int) {
  // Per thread, like last_errno: the mail thread and the main thread both report errors.
  static thread_local char text[128];
  char scratch[sizeof text];
  // This strerror_r returns a pointer that need not be scratch, so the text is copied from its
  // result.
  std::snprintf(text, sizeof text, "%s", strerror_r(last_errno, scratch, sizeof scratch));
  return text;
}

// A failed exchange reloads cur, and after success cur still holds the old counter, so the id is
// computed from it once more: with the counter at 7, the stored and the returned value are both 8.
int32_t mbox_next_tid() {
  int32_t cur = tid_counter.load();
  while (!tid_counter.compare_exchange_weak(cur, mbox_tid_after(cur))) {
  }
  return mbox_tid_after(cur);
}

MailQueue MailQueue::create() { return MailQueue(mbox_create(0, 0, nullptr), true); }

MailQueue MailQueue::open() { return MailQueue(mbox_open(nullptr), false); }

MailQueue::~MailQueue() {
  if (handle_ >= 0 && created_) mbox_remove(handle_);
}

MailQueue::MailQueue(MailQueue &&o) noexcept : handle_(o.handle_), created_(o.created_) {
  // The moved-from owner must forget the handle, or its destructor would remove the queue now
  // owned here.
  o.handle_ = -1;
}

MailQueue &MailQueue::operator=(MailQueue &&o) noexcept {
  if (this != &o) {
    if (handle_ >= 0 && created_) mbox_remove(handle_);
    handle_ = o.handle_;
    created_ = o.created_;
    o.handle_ = -1;
  }
  return *this;
}

}  // namespace rt
