/*
 * Passes mails between threads as heap copies in one mutex-guarded queue, created on first use.
 */
#include "peer/pending.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

namespace peer {

namespace {

struct PendingList {
  std::mutex lock;
  std::deque<std::vector<unsigned char>> mails;  // guarded by lock
};

PendingList &pending() {
  static PendingList list;
  return list;
}

}  // namespace

bool pending_push(const unsigned char *mail, int length) {
  if (length < 0) return false;
  PendingList &p = pending();
  try {
    // Copied before locking, so the other thread does not wait for this allocation; push_back can
    // also run out of memory, hence both sit in the try.
    std::vector<unsigned char> copy(mail, mail + length);
    std::lock_guard<std::mutex> hold(p.lock);
    p.mails.push_back(std::move(copy));
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

int pending_pop(unsigned char *buf, size_t cap) {
  PendingList &p = pending();
  std::lock_guard<std::mutex> hold(p.lock);
  while (!p.mails.empty()) {
    std::vector<unsigned char> mail = std::move(p.mails.front());
    p.mails.pop_front();
    // Already unlinked, so an oversized mail cannot block those behind it: with cap 100, sizes 200
    // and 40 return 40.
    if (mail.size() > cap) continue;
    std::memcpy(buf, mail.data(), mail.size());
    return static_cast<int>(mail.size());
  }
  return -1;
}

int pending_count() {
  PendingList &p = pending();
  std::lock_guard<std::mutex> hold(p.lock);
  return static_cast<int>(p.mails.size());
}

}  // namespace peer
