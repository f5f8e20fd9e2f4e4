// Withdrawal and dump mails of any shape: the name in the body is read within the mail's length
// and only a registry name is looked up.
#include <cstdint>
#include <cstring>
#include <vector>

#include "peer/agents.h"
#include "peer/dump.h"
#include "runtime/vipc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static peer::agent_entry listed = [] {
    peer::agent_entry e{};
    std::strcpy(e.name, "agent");
    return e;
  }();
  if (peer::agent_list() == nullptr)
    (void)rt::queue_insert(&peer::agent_list(), new peer::agent_entry(listed), rt::QUEUE_TAIL);

  // An exact-size copy, so a read past the mail shows under the sanitizers.
  std::vector<unsigned char> mail(data, data + size);
  (void)peer::do_disconnect(mail.data(), static_cast<int>(mail.size()));
  if (size >= rt::MAIL_HEADER_SIZE)
    (void)peer::do_dump_object(reinterpret_cast<const char *>(mail.data()) + rt::MAIL_HEADER_SIZE,
                               size - rt::MAIL_HEADER_SIZE);
  return 0;
}
