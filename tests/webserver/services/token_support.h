// What the token tests share: digests as a browser page computes them, and client addresses.
#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <string>

#include "webserver/services/md5.h"

namespace wssvctest {

inline std::string md5(const std::string &text) {
  char out[wssvc::MD5_HEX_SIZE];
  wssvc::MD5HexString(text.c_str(), out);
  return out;
}

inline const uint32_t LOOPBACK_IP = htonl(INADDR_LOOPBACK);
inline const uint32_t FOREIGN_IP = inet_addr("192.0.2.7");

}  // namespace wssvctest
