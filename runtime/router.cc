/*
 * Converts between the link's records and raw 404-byte frames, and finds the port base the link
 * runs on. Each encoder fills a zeroed wire image and passes it through to_frame. Each decoder
 * checks the length and the type byte before it copies the datagram into an image and reads the
 * integers through their little-endian accessors. No state is kept between calls and nothing here
 * touches a socket. The port base comes from a text scan that falls back to the default when the
 * configuration gives no usable number.
 */
#include "runtime/router.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/fd.h"
#include "runtime/paths.h"

namespace rt {

namespace {

// Copies the image byte for byte, so callers must start from a zeroed image: reserved bytes and
// unused array words would otherwise go out with whatever the stack held.
template <typename Image>
RouterFrame to_frame(const Image &image) {
  static_assert(sizeof(Image) == ROUTER_FRAME_SIZE);
  RouterFrame frame;
  std::memcpy(frame.data(), &image, sizeof image);
  return frame;
}

// The length test comes first because it is what makes reading bytes[0] and copying a whole image
// valid. memcpy also spares the receive buffer any alignment demand. image is written only on OK.
template <typename Image>
RouterDecode from_bytes(const uint8_t *bytes, std::size_t length, uint8_t type, Image &image) {
  if (bytes == nullptr || length != ROUTER_FRAME_SIZE) return RouterDecode::WRONG_SIZE;
  if (bytes[0] != type) return RouterDecode::WRONG_TYPE;
  std::memcpy(&image, bytes, sizeof image);
  return RouterDecode::OK;
}

constexpr char PORT_BASE_KEY[] = "sbxXSocketBase";
constexpr std::size_t PORT_BASE_KEY_LEN = sizeof PORT_BASE_KEY - 1;  // 14

// A decimal number with optional sign after optional blanks, as atoi reads it; no digits is 0.
// Saturates instead of overflowing.
long read_decimal(const char *p, const char *end) {
  while (p < end && std::isspace(static_cast<unsigned char>(*p)) && *p != '\n') ++p;
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  long v = 0;
  while (p < end && std::isdigit(static_cast<unsigned char>(*p))) {
    // Once v has reached 1000000000 further digits are consumed but no longer counted, so an
    // overlong number stays huge and fails the caller's range check instead of wrapping to a
    // plausible port.
    if (v < 1000000000L) v = v * 10 + (*p - '0');
    ++p;
  }
  return negative ? -v : v;
}

}  // namespace

// port must lie in 0 to 65535, since the cast keeps only the low 16 bits. ROUTER_PORT_BASE_MAX
// plus the peer offset is 65535, so an accepted base fits for both ends.
sockaddr_in router_loopback(int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(static_cast<uint16_t>(port));
  return sa;
}

std::string router_address_text(in_addr address) {
  char text[INET_ADDRSTRLEN];
  return inet_ntop(AF_INET, &address, text, sizeof text) != nullptr ? text : "?";
}

// 0 is none of the RouterFrameType values, so a caller can switch on the result without a separate
// length check.
uint8_t router_frame_type(const uint8_t *bytes, std::size_t length) {
  if (bytes == nullptr || length != ROUTER_FRAME_SIZE) return 0;
  return bytes[0];
}

RouterFrame router_encode_register(const char *name, int32_t port, int32_t subtree, int32_t pid) {
  RouterRegisterImage image{};
  image.type = ROUTER_REGISTER;
  if (name != nullptr) {
    // At most 83 characters are copied, which leaves the last byte of the zeroed field as the
    // terminator. A null name is sent as an empty one.
    std::size_t n = strnlen(name, ROUTER_NAME_SIZE - 1);
    std::memcpy(image.name, name, n);
  }
  image.port.set(port);
  image.subtree.set(subtree);
  image.pid.set(pid);
  return to_frame(image);
}

RouterFrame router_encode_unregister(int32_t subtree) {
  RouterUnregisterImage image{};
  image.type = ROUTER_UNREGISTER;
  image.subtree.set(subtree);
  return to_frame(image);
}

// Shares the unregister layout; only the type byte is set, so the subtree field goes out as 0.
RouterFrame router_encode_restart() {
  RouterUnregisterImage image{};
  image.type = ROUTER_RESTART;
  return to_frame(image);
}

RouterFrame router_encode_data(const RouterData &data) {
  RouterDataImage image{};
  image.type = data.type;
  image.request_type.set(data.request_type);
  // Lengths are clamped to the arrays before copying, and the clamped figures are what the frame
  // carries. A length of 31 would send 30 words and oid_length 30.
  uint32_t words = data.oid_length <= ROUTER_OID_MAX ? data.oid_length : ROUTER_OID_MAX;
  for (uint32_t i = 0; i < words; ++i) image.oid[i].set(data.oid[i]);
  image.oid_length.set(words);
  image.int_value.set(data.int_value);
  uint32_t bytes = data.value_length <= ROUTER_VALUE_MAX ? data.value_length : ROUTER_VALUE_MAX;
  std::memcpy(image.value, data.value, bytes);
  image.value_length.set(bytes);
  image.value_type.set(data.value_type);
  return to_frame(image);
}

RouterDecode router_decode_register(const uint8_t *bytes, std::size_t length,
                                    RouterRegistration &out) {
  RouterRegisterImage image;
  RouterDecode r = from_bytes(bytes, length, ROUTER_REGISTER, image);
  if (r != RouterDecode::OK) return r;
  // The sender's name may lack a terminator. The scan stops after 83 characters, so the NUL
  // written below lands at index 83 at the latest.
  std::size_t n = strnlen(image.name, ROUTER_NAME_SIZE - 1);
  std::memcpy(out.name, image.name, n);
  out.name[n] = '\0';
  out.port = image.port.get();
  out.subtree = image.subtree.get();
  out.pid = image.pid.get();
  return RouterDecode::OK;
}

RouterDecode router_decode_unregister(const uint8_t *bytes, std::size_t length, int32_t &subtree) {
  RouterUnregisterImage image;
  RouterDecode r = from_bytes(bytes, length, ROUTER_UNREGISTER, image);
  if (r != RouterDecode::OK) return r;
  subtree = image.subtree.get();
  return RouterDecode::OK;
}

RouterDecode router_decode_data(const uint8_t *bytes, std::size_t length, RouterData &out) {
  if (bytes == nullptr || length != ROUTER_FRAME_SIZE) return RouterDecode::WRONG_SIZE;
  if (bytes[0] != ROUTER_REQUEST && bytes[0] != ROUTER_REPLY) return RouterDecode::WRONG_TYPE;
  RouterDataImage image;
  std::memcpy(&image, bytes, sizeof image);
  // The record is reset and its scalar fields filled before the lengths are judged, which is why a
  // length error still leaves something to answer with. The arrays and their lengths are set only
  // after both checks pass.
  out = RouterData{};
  out.type = image.type;
  out.request_type = image.request_type.get();
  out.int_value = image.int_value.get();
  out.value_type = image.value_type.get();
  uint32_t words = image.oid_length.get();
  uint32_t value_length = image.value_length.get();
  // A reply without an OID (an error reply) is legal; a request always names one.
  bool oid_ok = words <= ROUTER_OID_MAX && (words > 0 || image.type == ROUTER_REPLY);
  if (!oid_ok) return RouterDecode::BAD_OID_LENGTH;
  if (value_length > ROUTER_VALUE_MAX) return RouterDecode::BAD_VALUE_LENGTH;
  for (uint32_t i = 0; i < words; ++i) out.oid[i] = image.oid[i].get();
  out.oid_length = words;
  std::memcpy(out.value, image.value, value_length);
  out.value_length = value_length;
  return RouterDecode::OK;
}

// Walks the text line by line and lets the first line that starts with the key decide; later ones
// are not looked at. A value of 30000 gives FILE_VALUE and port 30000, while 65530 gives
// OUT_OF_RANGE with port still 25375 and read 65530. A key without digits reads as 0 and is out of
// range too.
RouterPortBase router_parse_port_base(const char *text) {
  RouterPortBase result{RouterPortBase::DEFAULT, ROUTER_PORT_BASE_DEFAULT, -1};
  if (text == nullptr) return result;
  const char *p = text;
  while (*p != '\0') {
    const char *end = std::strchr(p, '\n');
    if (end == nullptr) end = p + std::strlen(p);
    const char *s = p;
    while (s < end && std::isspace(static_cast<unsigned char>(*s))) ++s;
    if (static_cast<std::size_t>(end - s) >= PORT_BASE_KEY_LEN &&
        std::memcmp(s, PORT_BASE_KEY, PORT_BASE_KEY_LEN) == 0) {
      long v = read_decimal(s + PORT_BASE_KEY_LEN, end);
      result.read = v;
      if (v == -1) return result;  // -1 stands for "not set"
      if (v < 1 || v > ROUTER_PORT_BASE_MAX) {
        result.source = RouterPortBase::OUT_OF_RANGE;
        return result;
      }
      result.source = RouterPortBase::FILE_VALUE;
      result.port = static_cast<int>(v);
      return result;
    }
    // Steps past the newline, or stays on the terminating NUL after a last line without one, which
    // ends the loop.
    p = *end == '\n' ? end + 1 : end;
  }
  return result;
}

RouterPortBase router_read_port_base() {
  std::string path = suite_path(SBX_CONF);
  File f(std::fopen(path.c_str(), "re"));
  // A file that cannot be opened counts as one without the key: the default is used and no error
  // is reported.
  if (!f) return router_parse_port_base(nullptr);
  // The file is a handful of lines; 64 KB bounds what we look at.
  std::string text;
  char buf[4096];
  std::size_t n;
  while (text.size() < 65536 && (n = std::fread(buf, 1, sizeof buf, f.get())) > 0)
    text.append(buf, n);
  return router_parse_port_base(text.c_str());
}

}  // namespace rt
