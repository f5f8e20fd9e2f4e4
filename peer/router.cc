#include "peer/router.h"

#include <unistd.h>

namespace peer {

extern "C" void *router_recv_thread(void *) {
  // Every signal is blocked here, so this waits for good.
  for (;;) pause();
}

void snmp_unregister() {}

}  // namespace peer
