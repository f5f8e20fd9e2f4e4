/*
 * Speaks the router's frames over one loopback UDP socket, so a test can play either end of the
 * link. Incoming datagrams are filtered by size in receive, then by type and decoding in
 * receive_request. Outgoing registrations and replies are encoded and go through send to send_raw,
 * which alone touches the socket for sending.
 */
#include "tests/support/fake_router_peer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace sbxtest {

FakeRouterPeer::FakeRouterPeer(int bind_port, int send_port) : send_(send_port) {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in self = rt::router_loopback(bind_port);
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&self), sizeof self) != 0)
    throw std::runtime_error("fake peer: bind failed");
}

FakeRouterPeer::~FakeRouterPeer() {
  if (fd_ >= 0) close(fd_);
}

std::optional<rt::RouterFrame> FakeRouterPeer::receive(int ms) {
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return std::nullopt;
    uint8_t buf[1500];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    // Shorter and longer datagrams are dropped, so the copy below has a whole frame in buf.
    if (n != static_cast<ssize_t>(rt::ROUTER_FRAME_SIZE)) continue;
    rt::RouterFrame f;
    std::memcpy(f.data(), buf, f.size());
    return f;
  }
}

std::optional<rt::RouterData> FakeRouterPeer::receive_request(int ms) {
  for (;;) {
    auto f = receive(ms);
    if (!f) return std::nullopt;
    rt::RouterData d;
    if ((*f)[0] == rt::ROUTER_REQUEST &&
        rt::router_decode_data(f->data(), f->size(), d) == rt::RouterDecode::OK)
      return d;
  }
}

void FakeRouterPeer::send_raw(const void *bytes, std::size_t length, int to_port) {
  sockaddr_in to = rt::router_loopback(to_port != 0 ? to_port : send_);
  sendto(fd_, bytes, length, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
}

void FakeRouterPeer::send(const rt::RouterFrame &frame) { send_raw(frame.data(), frame.size()); }

void FakeRouterPeer::register_subtrees(std::initializer_list<int> subtrees) {
  // Each subtree takes a frame of its own. It names the port this socket is bound to under the
  // one-port constructor: base 20000 registers 20010.
  for (int s : subtrees)
    send(rt::router_encode_register("Foundation_Peer", send_ + rt::ROUTER_PEER_PORT_OFFSET, s,
                                    getpid()));
}

void FakeRouterPeer::reply(const uint32_t *oid, uint32_t oid_length, int32_t value_type,
                           int32_t int_value, const void *value, uint32_t value_length) {
  rt::RouterData d;
  d.type = rt::ROUTER_REPLY;
  d.oid_length = oid_length;
  // oid_length counts 32-bit words, value_length counts bytes, and both must fit the arrays of d.
  // A null pointer skips its copy, but the length is still sent.
  if (oid != nullptr) std::memcpy(d.oid, oid, 4 * oid_length);
  d.value_type = value_type;
  d.int_value = int_value;
  if (value != nullptr) std::memcpy(d.value, value, value_length);
  d.value_length = value_length;
  send(rt::router_encode_data(d));
}

void FakeRouterPeer::reply_error() { reply(nullptr, 0, rt::ROUTER_VALUE_ERROR, 0); }

}  // namespace sbxtest
