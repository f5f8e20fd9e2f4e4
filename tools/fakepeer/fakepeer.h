// A stand-in peer manager for tests, built on the same mailbox primitives as the real one.
//
// It creates the suite's queue (on the key the test's root claims for itself alone, see
// sbxtest::TempRoot), reads mailbox 1 on a thread of its own and records what agents send
// there: MAIL_CONNECT (answered as scripted), MAIL_TRAP, MAIL_DISCONNECT and anything else.
// Requests to an agent go out from the test's thread and their replies come back to the test
// process's own mailbox, its process id, as for the peer manager's reply waits. The queue is
// removed when the FakePeer dies, which also ends the reader thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/vipc.h"
#include "runtime/vipclib.h"

namespace fakepeer {

using Clock = std::chrono::steady_clock;

// How a MAIL_CONNECT is answered.
enum class Answer { ack, nak, wrong_tid, silent };

struct Connect {
  int32_t mbox;      // the sender field: the agent's process id
  std::string name;  // the body
  int32_t tid;
  Clock::time_point at;
};

struct Trap {
  int32_t sender;
  std::string regname;
  int32_t trap_id;
  int32_t index_count;
  std::vector<int32_t> index;
  std::vector<int32_t> ids;
  std::string text;
  int32_t total_length;  // as written in the body
  int received_length;   // as received
};

struct Mail {
  int32_t sender;
  int32_t command;
  int length;
  std::string body;
};

class FakePeer {
 public:
  FakePeer();
  ~FakePeer();
  FakePeer(const FakePeer &) = delete;
  FakePeer &operator=(const FakePeer &) = delete;

  bool ok() const { return queue_.valid(); }
  int handle() const { return queue_.handle(); }

  // Answers for the coming connects, in order; after them every connect gets `then`.
  void script_connects(std::vector<Answer> answers, Answer then = Answer::ack);

  std::vector<Connect> connects() const;
  std::vector<Trap> traps() const;
  std::vector<Mail> disconnects() const;
  std::vector<Mail> others() const;  // every other mail taken from mailbox 1

  // Waits until pred(*this) holds (checked whenever a mail was recorded) or ms pass.
  template <typename P>
  bool wait_for(P pred, int ms = 5000);
  bool wait_connects(size_t n, int ms = 5000) {
    return wait_for([n](const FakePeer &p) { return p.connects().size() >= n; }, ms);
  }

  // Requests that are answered: MAIL_ACK or MAIL_NAK, 0 when no reply came within ms, -1 when
  // the send failed.
  int ping(int32_t agent, int ms = 3000);
  int config_sets(int32_t agent, int32_t value, int ms = 3000);
  int config_traps(int32_t agent, int32_t value, int ms = 3000);
  int set(int32_t agent, const std::string &regname, int32_t operation, uint32_t item,
          const std::string &value, int ms = 3000);
  int set_int(int32_t agent, const std::string &regname, int32_t operation, uint32_t item,
              int32_t value, int ms = 3000);
  // Any mail with a body; waits for the reply when ms > 0.
  int request(int32_t agent, int32_t command, const std::string &body, int ms);

  // Mails without an answer: MAIL_STOP, MAIL_STOP_ALL, MAIL_DEBUG. 0 or -1.
  int notify(int32_t agent, int32_t command);

  // Puts raw bytes on the queue as a mail (its first word is the destination). 0 or -1.
  int send_raw(const std::string &mail);

 private:
  void reader(int handle);
  void record(const unsigned char *mail, int length);
  void answer_connect(const rt::mail_header &h);
  int await_reply(int32_t tid, int ms);

  rt::MailQueue queue_;
  std::thread reader_;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  uint64_t generation_ = 0;  // counts recorded mails
  std::deque<Answer> script_;
  Answer then_ = Answer::ack;
  std::vector<Connect> connects_;
  std::vector<Trap> traps_;
  std::vector<Mail> disconnects_;
  std::vector<Mail> others_;
};

template <typename P>
bool FakePeer::wait_for(P pred, int ms) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (true) {
    uint64_t seen;
    {
      std::lock_guard<std::mutex> lock(mu_);
      seen = generation_;
    }
    if (pred(*this)) return true;
    std::unique_lock<std::mutex> lock(mu_);
    if (!changed_.wait_until(lock, end, [&] { return generation_ != seen; })) {
      lock.unlock();
      return pred(*this);
    }
  }
}

}  // namespace fakepeer
