#include "webserver/core/hostlookup.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>

#include "webserver/core/ospath.h"
#include "webserver/core/socket.h"

namespace wscore {

namespace {
std::mutex adapters_lock;
AdapterList adapters;  // under adapters_lock until built; never changed once count is above 0
}  // namespace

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

AdapterList OSAdapterList() {
  std::lock_guard<std::mutex> lock(adapters_lock);
  AdapterList copy = adapters;
  for (int i = 0; i < copy.count; i++)
    copy.pointers[i] = reinterpret_cast<char *>(&copy.address[i]);
  return copy;
}

// The built list's address pointers; null while no adapter was found.
static char **adapter_pointers() {
  std::lock_guard<std::mutex> lock(adapters_lock);
  if (adapters.count == 0) {
    AdapterList found{};
    AdapterListFromSystem(&found);
    if (found.count == 0) return nullptr;
    adapters = found;
    for (int i = 0; i < adapters.count; i++)
      adapters.pointers[i] = reinterpret_cast<char *>(&adapters.address[i]);
    adapters.pointers[adapters.count] = nullptr;
  }
  return adapters.pointers;
}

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

hostent *OSGetHostByName(const char *name, HostLookup *into) {
  hostent *entry = nullptr;
  int error = 0;
  if (gethostbyname_r(name, &into->entry, into->buffer, sizeof into->buffer, &entry, &error) != 0)
    return nullptr;
  if (entry == nullptr) return nullptr;
  char **own = adapter_pointers();
  if (own && entry->h_addrtype == AF_INET && own_name(entry, name)) entry->h_addr_list = own;
  return entry;
}

}  // namespace wscore
