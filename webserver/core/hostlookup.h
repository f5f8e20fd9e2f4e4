// Host lookup and the list of this machine's IPv4 adapter addresses.
#pragma once

#include <netdb.h>
#include <netinet/in.h>

namespace wscore {

inline constexpr int ADAPTER_MAX = 14;

// Up to 14 IPv4 addresses (network order) of this machine, loopback 127.0.0.1 excluded.
struct AdapterList {
  in_addr address[ADAPTER_MAX];
  char *pointers[ADAPTER_MAX + 1];  // to the addresses, null-terminated
  int count;
};

// Adds an address unless it is 127.0.0.1 or the list is full; true when added.
bool AdapterListAdd(AdapterList *list, in_addr_t address);
// Fills the list from the interfaces of the system, in their order.
void AdapterListFromSystem(AdapterList *list);

// The caller's room for one resolver answer.
struct HostLookup {
  hostent entry;
  char buffer[8192];
};

// The resolver's entry for name, in the caller's room (no static result is shared between
// threads); null when none. The first lookup that finds an adapter builds the process-wide
// adapter list, under a lock; a lookup of the machine's own name returns that list as its
// addresses (the list never changes once built).
hostent *OSGetHostByName(const char *name, HostLookup *into);
// A copy of the process-wide adapter list (count 0 until a lookup built it).
AdapterList OSAdapterList();

}  // namespace wscore
