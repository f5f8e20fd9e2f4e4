// URLs of the client's requests: splitting "http://host[:port]/path", finding the target's
// address, and telling targets of this host apart.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "webserver/core/hostlookup.h"
#include "webserver/core/ospath.h"
#include "webserver/core/server.h"
#include "webserver/services/client.h"
#include "webserver/services/usertoken.h"

namespace wssvc {

namespace {

constexpr char SCHEME[] = "http://";
constexpr size_t SCHEME_LENGTH = sizeof SCHEME - 1;

// inet_pton takes only the full form of four decimal numbers; any other text goes to the name
// lookup. The address is in network byte order, like the one from the lookup.
bool dotted_quad(const std::string &host, uint32_t *address) {
  in_addr a{};
  if (inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
  *address = a.s_addr;
  return true;
}

}  // namespace

// Copies nothing: host and path point into url, which must outlive them. The host part keeps its
// port, and without a '/' the path is the empty string at the end of url.
bool SplitHttpUrl(const char *url, const char **host, size_t *host_length, const char **path,
                  size_t *path_length) {
  if (!url || wscore::OSStrnicmp(url, SCHEME, static_cast<int>(SCHEME_LENGTH)) != 0) return false;
  const char *h = url + SCHEME_LENGTH;
  size_t n = strcspn(h, "/");
  *host = h;
  *host_length = n;
  *path = h + n;
  *path_length = strlen(h + n);
  return true;
}

// The path still points into url, except for the constant "/" that stands in for a missing one.
// The outputs may be partly written when this returns false, so use them only after true.
bool ParseHttpUrl(const char *url, uint16_t default_port, uint32_t *address, uint16_t *port,
                  const char **path) {
  const char *host_part;
  size_t host_length, path_length;
  if (!SplitHttpUrl(url, &host_part, &host_length, path, &path_length)) return false;
  std::string host(host_part, host_length);
  *port = default_port;
  size_t colon = host.find(':');
  if (colon != std::string::npos) {
    const char *digits = host.c_str() + colon + 1;
    char *end = nullptr;
    errno = 0;
    unsigned long p = strtoul(digits, &end, 10);
    // The digits must run to the end of the host part. "h:8080" gives 8080, while "h:", "h:0",
    // "h:80x" and "h:70000" are refused.
    if (end == digits || *end || errno || p == 0 || p > 65535) return false;
    *port = static_cast<uint16_t>(p);
    host.resize(colon);
  }
  if (host.empty()) return false;
  if (!dotted_quad(host, address)) {
    wscore::HostLookup room;
    hostent *e = wscore::OSGetHostByName(host.c_str(), &room);
    // Only an IPv4 answer of exactly 4 bytes may be copied into the 32-bit address.
    if (!e || e->h_addrtype != AF_INET || e->h_length != 4 || !e->h_addr_list || !e->h_addr_list[0])
      return false;
    memcpy(address, e->h_addr_list[0], sizeof *address);
  }
  if (path_length == 0) *path = "/";
  return true;
}

// Two decisions in ClientUrlRequest rest on this: whether to go around the proxy and whether a
// login redirect may be followed.
bool IsLocalTarget(const wscore::WBSOServer *server, uint32_t address) {
  return address == server->HostNetIp || IsOwnAddress(server, address) != 0;
}

}  // namespace wssvc
