// Helpers of the host agent tests: what the master agent serves of the maker's other MIB
// groups (snmpd "override" lines), and a TCP listener that stands in for a telnet service.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/fd.h"

namespace hostagent::testing {

// One group's condition, major and minor revision; -1 is a field the master agent does not
// serve.
struct GroupAnswer {
  int group, condition, major, minor;
};

// The snmpd.conf lines that make snmpd answer enterprises.94761.<group>.1.<field>.0.
inline std::vector<std::string> override_lines(const std::vector<GroupAnswer> &groups) {
  std::vector<std::string> lines;
  for (const auto &g : groups) {
    const std::pair<int, int> fields[] = {{3, g.condition}, {1, g.major}, {2, g.minor}};
    for (auto [f, v] : fields)
      if (v >= 0)
        lines.push_back("override .1.3.6.1.4.1.94761." + std::to_string(g.group) + ".1." +
                        std::to_string(f) + ".0 integer " + std::to_string(v));
  }
  return lines;
}

// A TCP listener on a free loopback port (port -1 when it could not be had); closed by its
// owner or by fd.reset().
struct Listener {
  Listener() : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (bind(fd.get(), reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
        listen(fd.get(), 16) == 0 &&
        getsockname(fd.get(), reinterpret_cast<sockaddr *>(&sa), &len) == 0)
      port = ntohs(sa.sin_port);
  }
  rt::Fd fd;
  int port = -1;
};

}  // namespace hostagent::testing
