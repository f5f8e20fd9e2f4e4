#include "webserver/core/hostlookup.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <sys/socket.h>

#include <cstring>

#include "webserver/core/ospath.h"
#include "webserver/core/socket.h"

namespace wscore {

static AdapterList adapters;  // built once during start-up, read-only afterwards

bool AdapterListAdd(AdapterList *list, in_addr_t address) {
  if (address == htonl(INADDR_LOOPBACK) || list->count >= ADAPTER_MAX) return false;
  list->address[list->count].s_addr = address;
  list->pointers[list->count] = reinterpret_cast<char *>(&list->address[list->count]);
  list->count++;
  list->pointers[list->count] = nullptr;
  return true;
}

void AdapterListFromSystem(AdapterList *list) {
  ifaddrs *all = nullptr;
  if (getifaddrs(&all) != 0) return;
  for (ifaddrs *i = all; i != nullptr; i = i->ifa_next)
    if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET)  // IPv4 only
      AdapterListAdd(list, reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr);
  freeifaddrs(all);
}

const AdapterList &OSAdapterList() { return adapters; }

// Only a lookup of this machine's own name gets the adapter addresses; any other host keeps the
// resolver's answer, which the HTTP client needs to reach it.
static bool own_name(const hostent *entry, const char *name) {
  char self[256];
  OSGetHostName(self, sizeof self);
  if (self[0] == '\0') return false;
  if (OSStricmp(name, self) == 0 || OSStricmp(entry->h_name, self) == 0) return true;
  size_t n = std::strlen(self);
  return OSStrnicmp(entry->h_name, self, static_cast<int>(n)) == 0 && entry->h_name[n] == '.';
}

hostent *OSGetHostByName(const char *name) {
  hostent *entry = gethostbyname(name);
  if (entry == nullptr) return nullptr;
  if (adapters.count == 0) {
    AdapterList found{};
    found.pointers[0] = nullptr;
    AdapterListFromSystem(&found);
    if (found.count > 0) adapters = found;
    for (int i = 0; i < adapters.count; i++) adapters.pointers[i] = reinterpret_cast<char *>(&adapters.address[i]);
  }
  if (entry->h_addrtype == AF_INET && own_name(entry, name)) entry->h_addr_list = adapters.pointers;
  return entry;
}

}  // namespace wscore
