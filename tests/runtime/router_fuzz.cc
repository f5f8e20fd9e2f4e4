// Router frames and the port-base line from outside: the decoders keep every length within its
// field and every name terminated; the port base is always a usable port.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/router.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  rt::RouterData d;
  if (rt::router_decode_data(data, size, d) == rt::RouterDecode::OK &&
      (d.oid_length > rt::ROUTER_OID_MAX || d.value_length > rt::ROUTER_VALUE_MAX))
    std::abort();
  rt::RouterRegistration r;
  if (rt::router_decode_register(data, size, r) == rt::RouterDecode::OK &&
      strnlen(r.name, sizeof r.name) >= sizeof r.name)
    std::abort();
  int32_t subtree;
  (void)rt::router_decode_unregister(data, size, subtree);
  std::string text(reinterpret_cast<const char *>(data), size);
  rt::RouterPortBase b = rt::router_parse_port_base(text.c_str());
  if (b.port < 1 || b.port > rt::ROUTER_PORT_BASE_MAX) std::abort();
  return 0;
}
