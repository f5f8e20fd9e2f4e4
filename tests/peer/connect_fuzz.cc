// Registration mails of any shape from a live sender: the name is taken from the body within the
// mail's length, the agent is listed once under it, takes SETs while listed, and the withdrawal
// of the same mail leaves the list empty again. There is no queue, so the answer is not sent.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "peer/agents.h"
#include "runtime/le.h"
#include "runtime/vipc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < rt::MAIL_HEADER_SIZE) return 0;  // the mail loop hands on only whole headers
  std::vector<unsigned char> mail(data, data + size);
  rt::le_i32 self;
  self.set(static_cast<int32_t>(getpid()));
  std::memcpy(mail.data() + offsetof(rt::mail_header, sender), self.b, sizeof self.b);
  const std::vector<unsigned char> sent = mail;

  (void)peer::do_connect(mail.data(), static_cast<int>(mail.size()));
  int listed = 0;
  rt::queue_node *cursor = peer::agent_list();
  while (auto *e = static_cast<peer::agent_entry *>(
             rt::queue_get(peer::agent_list(), &cursor, rt::QUEUE_GET_NEXT))) {
    if (std::memchr(e->name, '\0', sizeof e->name) == nullptr || e->mbox != self.get())
      std::abort();
    ++listed;
  }
  if (listed != 1 || !peer::agent_takes_sets(self.get())) std::abort();

  (void)peer::do_disconnect(sent.data(), static_cast<int>(sent.size()));
  if (peer::agent_list() != nullptr || peer::agent_takes_sets(self.get())) std::abort();
  return 0;
}
