// Datagrams on the peer's end of the router link, handled as its receive thread handles them:
// only a whole request frame is decoded, a frame with bad lengths gets the error reply, and an
// answer always fits its frame and travels back unchanged. The requests meet a small host
// registry; SETs find no registered owner and are refused without waiting.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "peer/mibdefs.h"
#include "peer/request.h"
#include "runtime/router.h"
#include "tests/support/fixtures.h"
#include "tests/support/host_registry.h"

namespace {

void check_reply(const rt::RouterData &reply) {
  if (reply.type != rt::ROUTER_REPLY || reply.oid_length > rt::ROUTER_OID_MAX ||
      reply.value_length > rt::ROUTER_VALUE_MAX)
    std::abort();
  rt::RouterFrame frame = rt::router_encode_data(reply);
  rt::RouterData back;
  if (rt::router_decode_data(frame.data(), frame.size(), back) != rt::RouterDecode::OK)
    std::abort();
  if (back.oid_length != reply.oid_length || back.value_length != reply.value_length ||
      back.value_type != reply.value_type || back.int_value != reply.int_value ||
      std::memcmp(back.oid, reply.oid, sizeof(uint32_t) * reply.oid_length) != 0 ||
      std::memcmp(back.value, reply.value, reply.value_length) != 0)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static sbxtest::TempRoot root;
  static const bool ready = [] {
    sbxtest::write_host_registry();
    return peer::get_mib_defs() == 0;
  }();
  if (!ready) std::abort();

  // An exact-size copy, so that a read past the datagram is a read past the allocation.
  std::vector<uint8_t> datagram(data, data + size);
  const uint8_t *bytes = datagram.data();
  const uint8_t type = rt::router_frame_type(bytes, size);
  if (type == 0 && size == rt::ROUTER_FRAME_SIZE && bytes[0] != 0) std::abort();

  // The other frame forms, as the extension's end decodes them.
  rt::RouterRegistration reg;
  if (rt::router_decode_register(bytes, size, reg) == rt::RouterDecode::OK &&
      std::memchr(reg.name, '\0', sizeof reg.name) == nullptr)
    std::abort();
  int32_t subtree = 0;
  (void)rt::router_decode_unregister(bytes, size, subtree);

  // The receive thread hands only request frames to the request handler; a reply (the same
  // image) may name no OID, but it never overruns its fields either.
  rt::RouterData req;
  const rt::RouterDecode decoded = rt::router_decode_data(bytes, size, req);
  if (type != rt::ROUTER_REQUEST) {
    if (decoded == rt::RouterDecode::OK &&
        (req.oid_length > rt::ROUTER_OID_MAX || req.value_length > rt::ROUTER_VALUE_MAX))
      std::abort();
    return 0;
  }
  switch (decoded) {
    case rt::RouterDecode::OK: {
      if (req.oid_length == 0 || req.oid_length > rt::ROUTER_OID_MAX ||
          req.value_length > rt::ROUTER_VALUE_MAX)
        std::abort();
      rt::RouterData reply;
      (void)peer::answer_request(req, reply);
      check_reply(reply);
      break;
    }
    case rt::RouterDecode::BAD_OID_LENGTH:
    case rt::RouterDecode::BAD_VALUE_LENGTH: {
      if (req.oid_length != 0 || req.value_length != 0) std::abort();
      rt::RouterData reply;
      if (peer::answer_request(req, reply)) std::abort();
      check_reply(reply);
      break;
    }
    case rt::RouterDecode::WRONG_SIZE:
    case rt::RouterDecode::WRONG_TYPE:
      std::abort();  // a whole request frame is never refused for its size or type
  }
  return 0;
}
