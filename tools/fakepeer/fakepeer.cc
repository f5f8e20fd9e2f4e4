/*
 * Plays the peer's side of the mail exchange: it owns a queue, records what agents send and sends
 * them requests. A thread runs reader, which passes mail for PEER_MBOX to record, and the
 * accessors hand out copies of the records under mu_. Requests go out on the caller's thread,
 * where await_reply fetches the answers from the same queue under the process id. The two
 * receivers thus listen at different addresses.
 */
#include "tools/fakepeer/fakepeer.h"

#include <unistd.h>

#include <cstring>

#include "runtime/agentmsg.h"
#include "runtime/vipc.h"

namespace fakepeer {

// Copies the header out, so the mail may lie at any alignment; the caller must know that a whole
// header is there.
static rt::mail_header header_of(const unsigned char *mail) {
  rt::mail_header h;
  std::memcpy(&h, mail, sizeof h);
  return h;
}

static std::string le_word(int32_t v) {
  rt::le_i32 w;
  w.set(v);
  // The length is given because the bytes may be zero: 1 becomes 01 00 00 00.
  return std::string(reinterpret_cast<const char *>(w.b), sizeof w.b);
}

FakePeer::FakePeer() {
  queue_ = rt::MailQueue::create();
  // The reader gets the handle by value: the queue member changes only under mu_ later on.
  if (queue_.valid()) reader_ = std::thread([this, handle = queue_.handle()] { reader(handle); });
}

FakePeer::~FakePeer() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    queue_ = rt::MailQueue();  // removing the queue ends the reader's receive
  }
  // Joined without the lock: the reader may be in record waiting for mu_, and holding it here
  // would block both for good.
  if (reader_.joinable()) reader_.join();
}

void FakePeer::script_connects(std::vector<Answer> answers, Answer then) {
  std::lock_guard<std::mutex> lock(mu_);
  // Replaces what is left of an earlier script. With nak and silent as answers, the first connect
  // gets MAIL_NAK, the second gets nothing, and from the third on the fallback applies.
  script_.assign(answers.begin(), answers.end());
  then_ = then;
}

std::vector<Connect> FakePeer::connects() const {
  // The copy is made under the lock because the reader may be adding to the list at the same
  // moment.
  std::lock_guard<std::mutex> lock(mu_);
  return connects_;
}

std::vector<Trap> FakePeer::traps() const {
  std::lock_guard<std::mutex> lock(mu_);
  return traps_;
}

std::vector<Mail> FakePeer::disconnects() const {
  std::lock_guard<std::mutex> lock(mu_);
  return disconnects_;
}

std::vector<Mail> FakePeer::others() const {
  std::lock_guard<std::mutex> lock(mu_);
  return others_;
}

void FakePeer::reader(int handle) {
  unsigned char buf[rt::PEER_MAIL_MAX];
  while (true) {
    int n = rt::mbox_receive(handle, rt::PEER_MBOX, buf, sizeof buf, false);
    if (n < 0) return;  // the queue is gone
    if (n > 0) record(buf, n);
  }
}

// Answers a MAIL_CONNECT as scripted; the caller holds mu_.
void FakePeer::answer_connect(const rt::mail_header &h) {
  Answer answer = then_;
  if (!script_.empty()) {
    answer = script_.front();
    script_.pop_front();
  }
  // A silent answer has still used up its place in the script.
  if (answer == Answer::silent) return;
  rt::mail_header reply{};
  reply.dest.set(h.sender.get());
  reply.handle.set(h.handle.get());
  reply.sender.set(rt::PEER_MBOX);
  // A wrong_tid reply is a MAIL_ACK with the following tid, so it differs from a plain
  // acknowledgement in the tid alone.
  reply.tid.set(answer == Answer::wrong_tid ? rt::mbox_tid_after(h.tid.get()) : h.tid.get());
  reply.command.set(answer == Answer::nak ? rt::MAIL_NAK : rt::MAIL_ACK);
  (void)rt::mbox_send(queue_.handle(), &reply, sizeof reply);
}

void FakePeer::record(const unsigned char *mail, int length) {
  // Too short for a header: dropped without a record.
  if (length < static_cast<int>(rt::MAIL_HEADER_SIZE)) return;
  // Taken before the lock, so that waiting for mu_ does not shift the recorded time.
  auto now = Clock::now();
  rt::mail_header h = header_of(mail);
  std::string body(reinterpret_cast<const char *>(mail) + rt::MAIL_HEADER_SIZE,
                   static_cast<size_t>(length) - rt::MAIL_HEADER_SIZE);
  // Ends at the first NUL, while body keeps every byte behind the header.
  std::string name(body.c_str());
  {
    std::lock_guard<std::mutex> lock(mu_);
    switch (h.command.get()) {
      case rt::MAIL_CONNECT:
        // The answer goes out before a waiting test sees the connect, so nothing the test
        // sends next can reach the agent ahead of it.
        answer_connect(h);
        connects_.push_back({h.sender.get(), name, h.tid.get(), now});
        break;
      case rt::MAIL_DISCONNECT:
        disconnects_.push_back({h.sender.get(), h.command.get(), length, name});
        break;
      case rt::MAIL_TRAP: {
        rt::TrapMail t;
        if (rt::trap_mail_decode(mail, static_cast<size_t>(length), t) != rt::MailDecode::ok) {
          // A trap that cannot be decoded is kept with its raw body. The break leaves only the
          // switch, so it still raises generation_ and wakes the waiters.
          others_.push_back({h.sender.get(), h.command.get(), length, body});
          break;
        }
        Trap rec{h.sender.get(),
                 t.regname,
                 t.trap_id,
                 t.index_count,
                 std::vector<int32_t>(t.index, t.index + t.index_count),
                 {},
                 std::string(t.text, t.text_length),
                 t.total_length,
                 length};
        for (uint32_t i = 0; i < t.id_count; ++i) rec.ids.push_back(t.id(i));
        traps_.push_back(std::move(rec));
        break;
      }
      default:
        others_.push_back({h.sender.get(), h.command.get(), length, body});
        break;
    }
    ++generation_;
  }
  // Comes after mu_ is released, so a woken waiter does not run into a lock still held here.
  changed_.notify_all();
}

// Returns the command of the reply, 0 when the time runs out and -1 when the receive fails. Other
// mail to this process is thrown away, late replies to earlier requests included. Two threads must
// therefore not wait at once, as each could drop the other's reply.
int FakePeer::await_reply(int32_t tid, int ms) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  unsigned char buf[rt::PEER_MAIL_MAX];
  while (Clock::now() < end) {
    int n = rt::mbox_receive(queue_.handle(), getpid(), buf, sizeof buf, true);
    if (n < 0) return -1;
    if (n >= static_cast<int>(rt::MAIL_HEADER_SIZE)) {
      rt::mail_header h = header_of(buf);
      int32_t cmd = h.command.get();
      if (h.tid.get() == tid && (cmd == rt::MAIL_ACK || cmd == rt::MAIL_NAK)) return cmd;
      continue;  // not the awaited reply: dropped
    }
    // Nothing usable was there; the pause keeps the loop from spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

// Gives the mail a fresh tid, by which await_reply knows its answer. With an ms of 0 it returns 0
// as soon as the mail is sent, the same value as for a timeout.
int FakePeer::request(int32_t agent, int32_t command, const std::string &body, int ms) {
  std::string mail(rt::MAIL_HEADER_SIZE, '\0');
  mail += body;
  rt::mail_header h{};
  int32_t tid = rt::mbox_next_tid();
  h.dest.set(agent);
  h.handle.set(queue_.handle());
  h.sender.set(static_cast<int32_t>(getpid()));
  h.tid.set(tid);
  h.command.set(command);
  std::memcpy(mail.data(), &h, sizeof h);
  if (rt::mbox_send(queue_.handle(), mail.data(), mail.size()) < 0) return -1;
  return ms > 0 ? await_reply(tid, ms) : 0;
}

int FakePeer::ping(int32_t agent, int ms) { return request(agent, rt::MAIL_PING, "", ms); }

int FakePeer::config_sets(int32_t agent, int32_t value, int ms) {
  return request(agent, rt::MAIL_CONFIG_SETS, le_word(value), ms);
}

int FakePeer::config_traps(int32_t agent, int32_t value, int ms) {
  return request(agent, rt::MAIL_CONFIG_TRAPS, le_word(value), ms);
}

int FakePeer::set(int32_t agent, const std::string &regname, int32_t operation, uint32_t item,
                  const std::string &value, int ms) {
  // The length travels in 16 bits: a size of 65536 would become 0 in the cast below.
  if (value.size() > UINT16_MAX) return -1;
  auto len = static_cast<uint16_t>(value.size());
  std::vector<unsigned char> mail(rt::set_mail_size(len), 0);
  if (!rt::set_mail_fill(mail.data(), agent, regname.c_str(), operation, item,
                         reinterpret_cast<const unsigned char *>(value.data()), len))
    return -1;
  // Only the part behind the header is taken, since request puts its own header and tid in front.
  std::string body(mail.begin() + rt::MAIL_HEADER_SIZE, mail.end());
  return request(agent, rt::MAIL_SET, body, ms);
}

int FakePeer::set_int(int32_t agent, const std::string &regname, int32_t operation, uint32_t item,
                      int32_t value, int ms) {
  return set(agent, regname, operation, item, le_word(value), ms);
}

// The 0 makes request return after the send without waiting for an answer.
int FakePeer::notify(int32_t agent, int32_t command) { return request(agent, command, "", 0); }

// The text has to be a whole mail, header included, as nothing is added to it.
int FakePeer::send_raw(const std::string &mail) {
  return rt::mbox_send(queue_.handle(), mail.data(), mail.size()) < 0 ? -1 : 0;
}

}  // namespace fakepeer
