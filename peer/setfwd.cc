// SET forwarding to the owning agent.
#include "peer/request.h"

namespace peer {

int forward_set(const rt::oid_rec *, int32_t, const uint8_t *, int, uint32_t *) { return -1; }

}  // namespace peer
