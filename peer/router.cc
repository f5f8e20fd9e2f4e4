#include "peer/router.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "peer/request.h"
#include "runtime/errtext.h"
#include "runtime/log.h"

namespace peer {

namespace {

constexpr std::size_t DATAGRAM_MAX = 1500;
constexpr int SEND_ATTEMPTS = 10;
// After a receive error the thread waits 1 ms, doubling up to about 1 s (11 steps).
constexpr long RECV_BACKOFF_FIRST_NS = 1000000L;
constexpr int RECV_BACKOFF_STEPS = 11;
constexpr int PEER_SUBTREES[] = {10, 11, 21, 0};

// The link. Written by the first router_register before the receive thread starts; afterwards
// only `registered` changes (main thread at stop), so the threads need no lock beyond that.
struct LinkState {
  int fd = -1;  // CLOEXEC UDP socket, lives until the process ends
  int port_base = rt::ROUTER_PORT_BASE_DEFAULT;
  int port_offset = rt::ROUTER_PEER_PORT_OFFSET;  // fixed: the extension sends to base + offset
  char name[rt::ROUTER_NAME_SIZE] = {};
  int subtrees[ROUTER_SUBTREE_MAX + 1] = {};
  int pid = 0;
  RouterRequestHandler handler = nullptr;
  bool first_done = false;
  std::atomic<bool> registered{false};
};

LinkState g_link;
std::once_flag g_socket_once;

void open_socket() {
  g_link.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (g_link.fd < 0) rt::agentlog_printf("socket() failed!, errno = %d\n", errno);
}

void send_register_frames() {
  for (const int *s = g_link.subtrees; *s != 0; ++s)
    router_send(rt::router_encode_register(g_link.name, g_link.port_base + g_link.port_offset, *s,
                                           g_link.pid));
}

// Only the extension, at 127.0.0.1 and the port base, may talk to us, in whole frames.
bool from_extension(const sockaddr_in &from, ssize_t n) {
  return n == static_cast<ssize_t>(rt::ROUTER_FRAME_SIZE) && from.sin_family == AF_INET &&
         from.sin_addr.s_addr == htonl(INADDR_LOOPBACK) && ntohs(from.sin_port) == g_link.port_base;
}

void handle_request(const uint8_t *bytes, std::size_t length) {
  rt::RouterData req;
  if (rt::router_decode_data(bytes, length, req) != rt::RouterDecode::OK) {
    router_reply(nullptr, 0, rt::ROUTER_VALUE_ERROR, 0, nullptr, 0);  // bounds broken
    return;
  }
  if (g_link.handler == nullptr) {
    router_reply(nullptr, 0, rt::ROUTER_VALUE_ERROR, 0, nullptr, 0);
    return;
  }
  g_link.handler(req.oid, static_cast<int>(req.oid_length), req.request_type, req.int_value,
                 req.value, static_cast<int>(req.value_length));
}

}  // namespace

int get_xsocket_base() {
  static const int base = [] {
    rt::RouterPortBase b = rt::router_read_port_base();
    if (b.source == rt::RouterPortBase::OUT_OF_RANGE)
      rt::agentlog_printf("sbxXSocketBase %ld is out of range, using %d\n", b.read, b.port);
    return b.port;
  }();
  return base;
}

int router_open() {
  std::call_once(g_socket_once, open_socket);
  if (g_link.fd < 0) return 0;
  sockaddr_in self = rt::router_loopback((g_link.port_base + g_link.port_offset) & 0xFFFF);
  if (bind(g_link.fd, reinterpret_cast<sockaddr *>(&self), sizeof self) != 0) {
    int err = errno;
    rt::agentlog_printf("bind() failed!, errno = %d, sin_port=%d\n", err, self.sin_port);
    return 0;
  }
  pthread_t thread;
  int err = pthread_create(&thread, nullptr, router_recv_thread, nullptr);
  if (err != 0) {
    rt::agentlog_printf("pthread_create() of the router thread failed: %s\n",
                        rt::error_text(err).c_str());
    return 0;
  }
  pthread_detach(thread);
  return 1;
}

int router_register(const char *name, const int *subtrees, RouterRequestHandler handler) {
  if (!g_link.first_done && name != nullptr && subtrees != nullptr) {
    // Everything the receive thread reads is saved before router_open starts it.
    g_link.port_base = get_xsocket_base();
    g_link.handler = handler;
    std::size_t n = strnlen(name, sizeof g_link.name - 1);
    std::memcpy(g_link.name, name, n);
    g_link.name[n] = '\0';
    int i = 0;
    for (; i < ROUTER_SUBTREE_MAX && subtrees[i] != 0; ++i) g_link.subtrees[i] = subtrees[i];
    g_link.subtrees[i] = 0;
    g_link.pid = static_cast<int>(getpid());
    g_link.first_done = true;
    router_open();  // without a bind the frames still go out; the peer just never answers
  }
  send_register_frames();
  return 1;
}

int router_unregister(const int *subtrees) {
  for (const int *s = subtrees; s != nullptr && *s != 0; ++s)
    router_send(rt::router_encode_unregister(*s));
  return 1;
}

void router_send(const rt::RouterFrame &frame) {
  std::call_once(g_socket_once, open_socket);
  if (g_link.fd < 0) return;
  sockaddr_in to = rt::router_loopback(g_link.port_base);
  for (int attempt = 0; attempt < SEND_ATTEMPTS; ++attempt) {
    ssize_t n = sendto(g_link.fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr *>(&to),
                       sizeof to);
    if (n == static_cast<ssize_t>(frame.size())) return;
  }
  rt::agentlog_printf("sendto() failed\n");
}

int router_reply(const uint32_t *oid, int oid_length, int value_type, int32_t int_value,
                 const uint8_t *value, int value_length) {
  // Every reply is built from zero: nothing of an earlier answer travels with this one.
  rt::RouterData reply;
  reply.type = rt::ROUTER_REPLY;
  if (oid != nullptr && oid_length > 0 && oid_length <= static_cast<int>(rt::ROUTER_OID_MAX)) {
    std::memcpy(reply.oid, oid, sizeof(uint32_t) * static_cast<std::size_t>(oid_length));
    reply.oid_length = static_cast<uint32_t>(oid_length);
  }
  bool integral = value_type == rt::ROUTER_VALUE_INTEGER ||
                  value_type == rt::ROUTER_VALUE_COUNTER || value_type == rt::ROUTER_VALUE_GAUGE;
  // An error reply's integer is the SNMP error it asks for (0: the extension's choice).
  if (integral || value_type == rt::ROUTER_VALUE_ERROR) {
    reply.int_value = int_value;
  } else if (value != nullptr && value_length > 0) {
    std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(value_length), rt::ROUTER_VALUE_MAX);
    std::memcpy(reply.value, value, n);
  }
  if (value_length > 0)
    reply.value_length =
        std::min<uint32_t>(static_cast<uint32_t>(value_length), rt::ROUTER_VALUE_MAX);
  reply.value_type = value_type;
  router_send(rt::router_encode_data(reply));
  return 1;
}

extern "C" void *router_recv_thread(void *) {
  int failures = 0;  // receive errors in a row
  for (;;) {
    uint8_t buf[DATAGRAM_MAX];
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    ssize_t n =
        recvfrom(g_link.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &from_len);
    if (n < 0) {
      int err = errno;
      if (err != EINTR) {
        // An error that stays (a socket gone bad) is logged once and retried ever more slowly
        // instead of filling the log at the speed of the loop.
        if (failures == 0)
          rt::agentlog_printf("recvfrom() failed! %s\n", rt::error_text(err).c_str());
        failures = std::min(failures + 1, RECV_BACKOFF_STEPS);
        struct timespec pause = {0, RECV_BACKOFF_FIRST_NS << (failures - 1)};
        while (pause.tv_nsec >= 1000000000L) {
          pause.tv_sec += 1;
          pause.tv_nsec -= 1000000000L;
        }
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
      }
      continue;
    }
    failures = 0;
    if (!from_extension(from, n)) {
      rt::agentlog_printf("router: dropped a datagram of %zd bytes from %s:%d\n", n,
                          rt::router_address_text(from.sin_addr).c_str(), ntohs(from.sin_port));
      continue;
    }
    switch (rt::router_frame_type(buf, static_cast<std::size_t>(n))) {
      case rt::ROUTER_REQUEST:
        handle_request(buf, static_cast<std::size_t>(n));
        break;
      case rt::ROUTER_RESTART:
        router_unregister(g_link.subtrees);
        router_register(nullptr, nullptr, nullptr);
        break;
      default:
        break;
    }
  }
  return nullptr;
}

int snmp_register_subtrees() {
  g_link.registered = true;
  return router_register(PEER_REGISTRATION_NAME, PEER_SUBTREES, RequestReceived);
}

void snmp_register() {
  snmp_register_subtrees();
  for (;;) pause();  // parked for good; its signals are blocked, so nothing wakes it
}

void snmp_unregister() {
  if (!g_link.registered.exchange(false)) return;
  for (const int *s = PEER_SUBTREES; *s != 0; ++s) {
    int one[] = {*s, 0};
    router_unregister(one);
    struct timespec left = {1, 0};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
}

}  // namespace peer
