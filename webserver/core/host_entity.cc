// Deep copy of a host entity: [hostent][alias pointers][address pointers][address bytes][texts].
#include "webserver/core/host_entity.h"

#include <netdb.h>

#include <cstring>

#include "webserver/core/debug.h"
#include "webserver/core/pool.h"

namespace wscore {

// Copies a resolver entry in two passes: the first counts aliases, addresses and text bytes to
// size one block, the second moves a cursor through it and fills the parts in order. Both passes
// must agree, so a part added to the fill must be added to the size too.
int CopyHostEntity(uint32_t *root, uint32_t *group, const hostent *h, hostent **copy, int32_t *size,
                   int32_t *alias_count, int32_t *address_count) {
  int aliases = 0, addresses = 0;
  size_t texts = strlen(h->h_name) + 1;
  for (char **a = h->h_aliases; a && *a; a++, aliases++) texts += strlen(*a) + 1;
  for (char **a = h->h_addr_list; a && *a; a++) addresses++;
  size_t addr_len = static_cast<size_t>(h->h_length > 0 ? h->h_length : 0);
  // With 8-byte pointers, one alias, two 4-byte addresses and 8 bytes of text, this is
  // sizeof(hostent) + 40 + 8 + 8.
  size_t need = sizeof(hostent) + (aliases + 1 + addresses + 1) * sizeof(char *) +
                addresses * addr_len + texts;
  auto *block = static_cast<char *>(VltWbsoCallocMemory(root, group, 1, need, "server", __LINE__));
  auto *out = reinterpret_cast<hostent *>(block);
  char *p = block + sizeof(hostent);
  // The pointer lists come before the bytes and texts to stay aligned. Their closing nulls are not
  // written here; they rely on the block arriving zero-filled.
  out->h_aliases = reinterpret_cast<char **>(p);
  p += (aliases + 1) * sizeof(char *);
  out->h_addr_list = reinterpret_cast<char **>(p);
  p += (addresses + 1) * sizeof(char *);
  for (int i = 0; i < addresses; i++) {
    memcpy(p, h->h_addr_list[i], addr_len);
    out->h_addr_list[i] = p;
    p += addr_len;
  }
  out->h_addrtype = h->h_addrtype;
  out->h_length = h->h_length;
  size_t n = strlen(h->h_name) + 1;
  memcpy(p, h->h_name, n);
  out->h_name = p;
  p += n;
  for (int i = 0; i < aliases; i++) {
    n = strlen(h->h_aliases[i]) + 1;
    memcpy(p, h->h_aliases[i], n);
    out->h_aliases[i] = p;
    p += n;
  }
  if (static_cast<size_t>(p - block) != need)
    DebugPrint("%s: error %d != %d\n", "CopyHostEntity", static_cast<int>(p - block),
               static_cast<int>(need));
  *copy = out;
  if (size) *size = static_cast<int32_t>(need);
  if (alias_count) *alias_count = aliases + 1;
  if (address_count) *address_count = addresses + 1;
  return addresses;
}

}  // namespace wscore
