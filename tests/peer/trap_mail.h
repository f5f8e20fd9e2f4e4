// Trap mails as an agent's send_trap writes them, for the tests of the trap road.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "runtime/agentmsg.h"
#include "runtime/vipc.h"

namespace peertest {

// A whole MAIL_TRAP (header zero but for the command) naming regname (null: no object), with
// the item ids and the text.
inline std::vector<unsigned char> trap_mail(const char *regname, int32_t trap_id,
                                            const std::vector<int32_t> &ids,
                                            const std::string &text) {
  const size_t total = rt::trap_mail_size(ids.size(), text.size());
  std::vector<unsigned char> mail(total, 0);
  const int32_t index[1] = {1};
  rt::trap_mail_fill(mail.data(), total, regname, trap_id, index, ids.empty() ? 0 : 1, ids.data(),
                     ids.size(), text.c_str(), text.size());
  rt::mail_header h{};
  h.dest.set(rt::PEER_MBOX);
  h.command.set(rt::MAIL_TRAP);
  std::memcpy(mail.data(), &h, sizeof h);
  return mail;
}

}  // namespace peertest
