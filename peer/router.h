// The peer's end of the UDP link to the master agent's extension.
#pragma once

namespace peer {

// Receive loop of the link. It runs on its own thread, started from snmp_t_main so that it
// inherits the fully blocked signal mask. Until the link is served it only waits.
extern "C" void *router_recv_thread(void *arg);

// Stop-time withdrawal of the registered subtrees; nothing while nothing is registered.
void snmp_unregister();

}  // namespace peer
