// The peer manager's end of the router link to the master agent's extension.
//
// The peer binds 127.0.0.1 at the port base + 10 and sends its frames to the port base, where
// the extension listens. snmp_t_main registers the three MIB subtrees (snmp_register) and parks;
// the router receive thread, started by the first registration, hands every request frame to the
// request handler, which answers it with router_reply before the next frame is read. A restart
// frame from the extension makes the receive thread register the subtrees again.
#pragma once

#include <cstdint>

#include "runtime/router.h"

namespace peer {

inline constexpr char PEER_REGISTRATION_NAME[] = "Foundation_Peer";
inline constexpr int ROUTER_SUBTREE_MAX = 8;  // subtrees a registration may list

// handler(OID words, OID length, request type, integer value, value bytes, value length).
using RouterRequestHandler = int (*)(const uint32_t *oid, int oid_length, int request_type,
                                     int32_t int_value, const uint8_t *value, int value_length);

// The port base from the agents configuration file, read once and remembered.
int get_xsocket_base();

// Binds the link's socket and starts the receive thread. 1, or 0 when the bind fails (logged).
int router_open();

// Registers every subtree of the list (ending with 0) under name. The first call saves the name,
// the list and the handler, then opens the link; a later call with three nulls registers the
// saved subtrees again. 1.
int router_register(const char *name, const int *subtrees, RouterRequestHandler handler);

// One unregister frame per subtree of the list, up to its 0. 1.
int router_unregister(const int *subtrees);

// Sends one frame to the extension, retrying up to 10 times.
void router_send(const rt::RouterFrame &frame);

// Sends the reply to the current request. A null oid sends no OID. 1.
int router_reply(const uint32_t *oid, int oid_length, int value_type, int32_t int_value,
                 const uint8_t *value, int value_length);

// The receive loop (thread entry; the argument is ignored). Runs until the process ends.
extern "C" void *router_recv_thread(void *arg);

// Registers 10, 11 and 21 with RequestReceived and parks the calling thread for good; meant to
// be the body of snmp_t_main, whose signals are all blocked.
[[noreturn]] void snmp_register();
// The same registration without parking (tests, and callers that park on their own). 1.
int snmp_register_subtrees();

// The stop-time withdrawal: one unregister frame per subtree, a second apart; nothing unless
// registered.
void snmp_unregister();

}  // namespace peer
