// Helpers of the host agent tests: SETs applied in this process as the framework applies the
// peer manager's mails, so a test sees exactly what a SET over the mailboxes would do.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hostagent/hostobj.h"
#include "runtime/agentmsg.h"
#include "runtime/framework.h"
#include "runtime/obj.h"

namespace hostagent::testing {

// One pass (rt::OP_GET checks, rt::OP_SET applies) of a SET of `bytes` to item `item` of the
// host object `regname`: 0 accepted, -1 refused.
inline int set_pass(const std::string &regname, int32_t operation, uint32_t item,
                    const std::string &bytes) {
  rt::agent().objects = host_objects();
  std::vector<unsigned char> mail(rt::set_mail_size(static_cast<uint16_t>(bytes.size())));
  if (!rt::set_mail_fill(mail.data(), 1, regname.c_str(), operation, item,
                         reinterpret_cast<const unsigned char *>(bytes.data()),
                         static_cast<uint16_t>(bytes.size())))
    return -2;
  return rt::apply_set(mail.data(), mail.size());
}

// Both passes as the peer runs them: the apply pass only after an accepted check.
inline int set_both(const std::string &regname, uint32_t item, const std::string &bytes) {
  int rc = set_pass(regname, rt::OP_GET, item, bytes);
  return rc != 0 ? rc : set_pass(regname, rt::OP_SET, item, bytes);
}

// A SIGNED value as the peer sends it: four bytes, little-endian.
inline std::string int_bytes(int32_t v) {
  std::string b(4, '\0');
  std::memcpy(b.data(), &v, 4);
  return b;
}

}  // namespace hostagent::testing
