// The master agent's extension: an snmpd loadable module that hands every request for a
// registered subtree of 1.3.6.1.4.1.94761 to the peer manager over the router link.
//
// Everything here runs on snmpd's one thread (its select loop, alarms and handlers), so the
// state needs no lock. One frame is outstanding at a time, because replies carry no request
// number. A GET's or GETNEXT's reply is awaited for a moment inside the handler call; a later
// one, and every SET, is delegated so that snmpd goes on serving while the peer works.
#pragma once

// net-snmp's headers must come in this order.
// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
// clang-format on

#include <deque>
#include <vector>

#include "runtime/fd.h"
#include "runtime/router.h"

// The module's two entry points, found by name by snmpd's dlmod: init opens the link and asks a
// waiting peer to register; deinit undoes every registration in reverse order and is safe twice.
extern "C" {
__attribute__((visibility("default"))) void init_sbxrouter(void);
__attribute__((visibility("default"))) void deinit_sbxrouter(void);
}

namespace snmpdmod {

// One varbind waiting for the peer. The delegated cache is ours until the item is finished.
struct Item {
  netsnmp_delegated_cache *cache = nullptr;
  int mode = 0;  // MODE_GET, MODE_GETNEXT or MODE_SET_RESERVE1
  uint32_t subtree = 0;
  rt::RouterData frame;
  // The varbind itself while its handler call is still waiting for the reply: snmpd has not
  // put the request on its delegated list yet, so the cache cannot find it.
  netsnmp_request_info *direct = nullptr;
  // A SET first reads the object (a GET frame) to learn its type; the request frame carries
  // none, and the peer would store the bytes of any value in the object's item.
  bool probing = false;
  u_char set_type = 0;  // the varbind's ASN.1 type
};

// A subtree the peer registered. closing: the peer withdrew it; the snmpd registration is
// undone a moment later, once no request of ours can still point into it.
struct Subtree {
  uint32_t arc = 0;
  netsnmp_handler_registration *reg = nullptr;
  bool closing = false;
};

struct ModuleState {
  bool running = false;
  rt::Fd fd;  // the link's UDP socket, bound to the port base and connected to the peer
  int port_base = rt::ROUTER_PORT_BASE_DEFAULT;
  std::deque<Item> queue;  // the front one is on the wire while `outstanding`
  bool outstanding = false;
  unsigned timeout_alarm = 0;        // 0: none
  unsigned sweep_alarm = 0;          // pending removal of closing subtrees
  std::deque<rt::RouterFrame> held;  // frames a handler's wait took that are not replies
  unsigned held_alarm = 0;           // their handling from snmpd's loop
  int owed = 0;                      // replies still due for frames that timed out
  std::vector<Subtree> subtrees;
};

// The module's one state record (owned by init/deinit).
ModuleState &module_state();

// Sends one frame to the peer. false when the send failed.
bool link_send(const rt::RouterFrame &frame);
// Takes the datagram waiting on the link, if any, for a handler call waiting for its reply:
// REPLY, handled; OTHER, another frame, kept for snmpd's loop; GONE, the peer's port is closed
// (the error that says so is taken); NOTHING, nothing yet (or a datagram dropped).
enum class LinkWaiting { NOTHING, REPLY, OTHER, GONE };
LinkWaiting link_take_reply();
// Reads and handles one datagram, as snmpd's loop does when the link is readable.
void link_read_one();

// The MIB handler of every registered subtree.
int forward_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                    netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests);

// A reply frame arrived from the peer.
void forward_reply(const rt::RouterData &reply);
// The peer cannot be reached: the outstanding item is answered as refused.
void forward_peer_gone();
// Finishes every waiting item of one subtree (0: of all) as refused, the outstanding one too.
void forward_fail_subtree(uint32_t subtree);

}  // namespace snmpdmod
