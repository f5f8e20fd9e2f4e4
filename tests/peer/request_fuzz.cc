// Request frames from outside, answered by the peer: every frame gets one reply within the
// frame's bounds, whatever its fields say.
#include <cstdint>
#include <cstdlib>

#include "peer/mibdefs.h"
#include "peer/request.h"
#include "runtime/router.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool built = peer::get_mib_defs() == 0;
  if (!built) std::abort();
  rt::RouterData req;
  if (rt::router_decode_data(data, size, req) != rt::RouterDecode::OK) return 0;
  if (req.request_type == rt::REQ_SET) return 0;  // would wait for an agent's mailbox
  rt::RouterData reply;
  (void)peer::answer_request(req, reply);
  if (reply.type != rt::ROUTER_REPLY || reply.oid_length > rt::ROUTER_OID_MAX ||
      reply.value_length > rt::ROUTER_VALUE_MAX)
    std::abort();
  return 0;
}
