// The server's own copy of its host entity, kept in one pool block.
#pragma once

#include <cstdint>

struct hostent;

namespace wscore {

// Copies the entry with all its texts, pointer lists and address bytes into one block of the
// pool group; the copy's pointers point into the block. The counts include the terminating
// null entry. Returns the number of addresses.
int CopyHostEntity(uint32_t *root, uint32_t *group, const hostent *entity, hostent **copy,
                   int32_t *size, int32_t *alias_count, int32_t *address_count);

}  // namespace wscore
