// Start, stop and the socket side of the extension: binds the port base on 127.0.0.1, announces
// itself to the peer with a restart frame and keeps the snmpd registrations the peer asks for.
#include "tools/snmpdmod/module.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "runtime/errtext.h"

namespace snmpdmod {

namespace {

ModuleState g_state;

constexpr unsigned SWEEP_DELAY_SECONDS = 1;
constexpr std::size_t DATAGRAM_MAX = 1500;

int peer_port() { return g_state.port_base + rt::ROUTER_PEER_PORT_OFFSET; }

Subtree *find_subtree(uint32_t arc) {
  for (auto &s : g_state.subtrees)
    if (s.arc == arc) return &s;
  return nullptr;
}

void register_subtree(const rt::RouterRegistration &r) {
  if (r.subtree <= 0) {
    snmp_log(LOG_WARNING, "sbxrouter: register frame with subtree %d dropped\n", r.subtree);
    return;
  }
  uint32_t arc = static_cast<uint32_t>(r.subtree);
  // A peer that registers has (re)started: no reply of an earlier one is still on its way.
  g_state.owed = 0;
  if (Subtree *s = find_subtree(arc)) {
    s->closing = false;
    return;
  }
  oid root[rt::VELTRA_OID.size() + 1];
  std::copy(rt::VELTRA_OID.begin(), rt::VELTRA_OID.end(), root);
  root[rt::VELTRA_GROUP_WORD] = arc;
  char name[rt::ROUTER_NAME_SIZE + 16];
  int n = snprintf(name, sizeof name, "%s.%u", r.name[0] != '\0' ? r.name : "peer", arc);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof name) return;
  netsnmp_handler_registration *reg = netsnmp_create_handler_registration(
      name, forward_handler, root, OID_LENGTH(root), HANDLER_CAN_RWRITE);
  if (reg == nullptr) {
    snmp_log(LOG_ERR, "sbxrouter: cannot create the registration of subtree %u\n", arc);
    return;
  }
  // On failure netsnmp_register_handler frees reg itself.
  if (netsnmp_register_handler(reg) != MIB_REGISTERED_OK) {
    snmp_log(LOG_ERR, "sbxrouter: cannot register subtree %u\n", arc);
    return;
  }
  g_state.subtrees.push_back(Subtree{arc, reg, false});
}

bool subtree_busy(uint32_t arc) {
  return std::any_of(g_state.queue.begin(), g_state.queue.end(),
                     [arc](const Item &i) { return i.subtree == arc; });
}

// Removes the closing subtrees that no waiting request refers to; runs a moment after the
// unregister frame so that snmpd has finished the requests we answered for them.
void sweep_closing(unsigned, void *) {
  g_state.sweep_alarm = 0;
  bool again = false;
  for (auto it = g_state.subtrees.begin(); it != g_state.subtrees.end();) {
    if (!it->closing) {
      ++it;
    } else if (subtree_busy(it->arc)) {
      again = true;
      ++it;
    } else {
      netsnmp_unregister_handler(it->reg);
      it = g_state.subtrees.erase(it);
    }
  }
  if (again)
    g_state.sweep_alarm = snmp_alarm_register(SWEEP_DELAY_SECONDS, 0, sweep_closing, nullptr);
}

void unregister_subtree(int32_t subtree) {
  Subtree *s = subtree > 0 ? find_subtree(static_cast<uint32_t>(subtree)) : nullptr;
  if (s == nullptr) return;
  s->closing = true;
  forward_fail_subtree(s->arc);
  if (g_state.sweep_alarm == 0)
    g_state.sweep_alarm = snmp_alarm_register(SWEEP_DELAY_SECONDS, 0, sweep_closing, nullptr);
}

void handle_frame(const uint8_t *bytes, std::size_t length) {
  switch (rt::router_frame_type(bytes, length)) {
    case rt::ROUTER_REGISTER: {
      rt::RouterRegistration r;
      if (rt::router_decode_register(bytes, length, r) == rt::RouterDecode::OK) register_subtree(r);
      break;
    }
    case rt::ROUTER_UNREGISTER: {
      int32_t subtree = 0;
      if (rt::router_decode_unregister(bytes, length, subtree) == rt::RouterDecode::OK)
        unregister_subtree(subtree);
      break;
    }
    case rt::ROUTER_REPLY: {
      rt::RouterData reply;
      rt::RouterDecode d = rt::router_decode_data(bytes, length, reply);
      if (d != rt::RouterDecode::OK) {
        // A malformed reply still answers the outstanding frame: as an error.
        reply = rt::RouterData{};
        reply.type = rt::ROUTER_REPLY;
      }
      forward_reply(reply);
      break;
    }
    default:
      break;  // restart and request frames are ours to send, not to receive
  }
}

// Frames the handler's wait took that are not its replies, in the order they came: handled
// from snmpd's loop, where a registration may change its tree.
void handle_held() {
  while (!g_state.held.empty()) {
    rt::RouterFrame frame = g_state.held.front();
    g_state.held.pop_front();
    handle_frame(frame.data(), frame.size());
  }
}

void on_held(unsigned, void *) {
  g_state.held_alarm = 0;
  handle_held();
}

void on_readable(int, void *) {
  handle_held();  // they came before what is waiting on the socket
  link_read_one();
}

// A datagram from anyone but the peer, or not of a frame's size, is dropped. true when kept.
bool from_peer(const sockaddr_in &from, ssize_t n) {
  bool peer = from.sin_family == AF_INET && from.sin_addr.s_addr == htonl(INADDR_LOOPBACK) &&
              ntohs(from.sin_port) == peer_port();
  if (peer && static_cast<std::size_t>(n) == rt::ROUTER_FRAME_SIZE) return true;
  snmp_log(LOG_WARNING, "sbxrouter: dropped a datagram of %zd bytes from %s:%d\n", n,
           rt::router_address_text(from.sin_addr).c_str(), ntohs(from.sin_port));
  return false;
}

[[nodiscard]] bool open_link() {
  rt::Fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) {
    int err = errno;
    snmp_log(LOG_ERR, "sbxrouter: socket() failed: %s\n", rt::error_text(err).c_str());
    return false;
  }
  sockaddr_in self = rt::router_loopback(g_state.port_base);
  // Connected to the peer's port: the kernel then keeps other senders out and reports a closed
  // peer port as ECONNREFUSED instead of letting the request time out.
  sockaddr_in peer = rt::router_loopback(peer_port());
  if (bind(fd.get(), reinterpret_cast<sockaddr *>(&self), sizeof self) != 0 ||
      connect(fd.get(), reinterpret_cast<sockaddr *>(&peer), sizeof peer) != 0) {
    int err = errno;
    snmp_log(LOG_ERR, "sbxrouter: bind() of 127.0.0.1:%d failed: %s\n", g_state.port_base,
             rt::error_text(err).c_str());
    return false;
  }
  if (register_readfd(fd.get(), on_readable, nullptr) != FD_REGISTERED_OK) {
    snmp_log(LOG_ERR, "sbxrouter: register_readfd() failed\n");
    return false;
  }
  g_state.fd = std::move(fd);
  return true;
}

}  // namespace

ModuleState &module_state() { return g_state; }

// One datagram per call: one frame is outstanding at a time, so a second read would almost
// always find nothing; a datagram still queued makes snmpd's select call us again.
void link_read_one() {
  const int fd = g_state.fd.get();
  for (;;) {
    uint8_t buf[DATAGRAM_MAX];
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    ssize_t n =
        recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &from_len);
    int err = errno;
    if (n < 0) {
      if (err == ECONNREFUSED)
        forward_peer_gone();  // the peer's port is closed
      else if (err != EAGAIN && err != EWOULDBLOCK && err != EINTR)
        snmp_log(LOG_WARNING, "sbxrouter: recvfrom() failed: %s\n", rt::error_text(err).c_str());
      if (err != EINTR) return;
      continue;
    }
    if (from_peer(from, n)) handle_frame(buf, static_cast<std::size_t>(n));
    return;
  }
}

LinkWaiting link_take_reply() {
  if (!g_state.fd.valid()) return LinkWaiting::NOTHING;
  rt::RouterFrame frame;
  sockaddr_in from{};
  socklen_t from_len = sizeof from;
  ssize_t n = recvfrom(g_state.fd.get(), frame.data(), frame.size(), MSG_DONTWAIT | MSG_TRUNC,
                       reinterpret_cast<sockaddr *>(&from), &from_len);
  if (n < 0) return errno == ECONNREFUSED ? LinkWaiting::GONE : LinkWaiting::NOTHING;
  if (!from_peer(from, n)) return LinkWaiting::NOTHING;
  if (rt::router_frame_type(frame.data(), frame.size()) == rt::ROUTER_REPLY) {
    handle_frame(frame.data(), frame.size());
    return LinkWaiting::REPLY;
  }
  g_state.held.push_back(frame);
  if (g_state.held_alarm == 0) {
    struct timeval soon = {0, 1};  // snmpd's next pass through its loop
    g_state.held_alarm = snmp_alarm_register_hr(soon, 0, on_held, nullptr);
  }
  return LinkWaiting::OTHER;
}

bool link_send(const rt::RouterFrame &frame) {
  if (!g_state.fd.valid()) return false;
  for (int attempt = 0; attempt < 10; ++attempt) {
    ssize_t n = send(g_state.fd.get(), frame.data(), frame.size(), MSG_DONTWAIT);
    if (n == static_cast<ssize_t>(frame.size())) return true;
    if (n < 0 && errno == ECONNREFUSED) continue;  // a stale error of an earlier send
  }
  return false;
}

}  // namespace snmpdmod

using snmpdmod::g_state;

void init_sbxrouter(void) {
  if (g_state.running) return;
  rt::RouterPortBase base = rt::router_read_port_base();
  if (base.source == rt::RouterPortBase::OUT_OF_RANGE)
    snmp_log(LOG_WARNING, "sbxrouter: sbxXSocketBase %ld out of range, using %d\n", base.read,
             base.port);
  g_state.port_base = base.port;
  if (!snmpdmod::open_link()) return;
  g_state.running = true;
  // A peer that registered with an earlier instance of us registers again on this frame.
  if (!snmpdmod::link_send(rt::router_encode_restart()))
    snmp_log(LOG_WARNING, "sbxrouter: restart frame to 127.0.0.1:%d not sent\n",
             snmpdmod::peer_port());
}

void deinit_sbxrouter(void) {
  snmpdmod::forward_fail_subtree(0);
  if (g_state.timeout_alarm != 0) snmp_alarm_unregister(g_state.timeout_alarm);
  if (g_state.sweep_alarm != 0) snmp_alarm_unregister(g_state.sweep_alarm);
  if (g_state.held_alarm != 0) snmp_alarm_unregister(g_state.held_alarm);
  g_state.timeout_alarm = g_state.sweep_alarm = g_state.held_alarm = 0;
  g_state.held.clear();
  // Undone in the reverse order of registration.
  for (auto it = g_state.subtrees.rbegin(); it != g_state.subtrees.rend(); ++it)
    netsnmp_unregister_handler(it->reg);
  g_state.subtrees.clear();
  if (g_state.fd.valid()) {
    unregister_readfd(g_state.fd.get());
    g_state.fd.reset();
  }
  g_state.running = false;
}
