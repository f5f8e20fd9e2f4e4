// One end of the router link, played by a test: by default the peer's end, a UDP socket on
// 127.0.0.1 at the port base + 10 that receives the extension's frames and sends frames back to
// the port base; with two ports, any end (the extension's: bind the base, send to base + 10).
#pragma once

#include <optional>

#include "runtime/router.h"

namespace sbxtest {

class FakeRouterPeer {
 public:
  explicit FakeRouterPeer(int port_base)
      : FakeRouterPeer(port_base + rt::ROUTER_PEER_PORT_OFFSET, port_base) {}
  FakeRouterPeer(int bind_port, int send_port);
  ~FakeRouterPeer();
  FakeRouterPeer(const FakeRouterPeer &) = delete;
  FakeRouterPeer &operator=(const FakeRouterPeer &) = delete;

  // The next datagram of exactly one frame, or nothing within ms.
  std::optional<rt::RouterFrame> receive(int ms = 5000);
  // The next request frame, skipping other frames; nothing within ms.
  std::optional<rt::RouterData> receive_request(int ms = 5000);
  void send(const rt::RouterFrame &frame);
  // to_port 0: the send port.
  void send_raw(const void *bytes, std::size_t length, int to_port = 0);
  void register_subtrees(std::initializer_list<int> subtrees);
  // A reply frame to the extension.
  void reply(const uint32_t *oid, uint32_t oid_length, int32_t value_type, int32_t int_value,
             const void *value = nullptr, uint32_t value_length = 0);
  void reply_error();

  // The port frames are sent to.
  int send_port() const { return send_; }

 private:
  int send_;
  int fd_ = -1;
};

}  // namespace sbxtest
