// Deep copies and frees of an extension's message, property and status lists, in pool memory
// of a given root and group. A copy has the source's count; its last entry is the terminator,
// written as zeros.
#pragma once

#include <cstdint>

#include "webserver/services/extension.h"

namespace wssvc {

struct PoolPlace {
  uint32_t *root;
  uint32_t *group;
};

WBSOMessage *VltWbsoCopyWBSOMessage(PoolPlace place, const WBSOMessage *list, uint32_t count);
WBSOProperty *CopyWBSOProperty(PoolPlace place, const WBSOProperty *list, uint32_t count);
WBSOStatus *CopyWBSOStatus(PoolPlace place, const WBSOStatus *list, uint32_t count);

// Free the texts, the array and the nested lists; zero the pointer and the count.
void VltWbsoFreeWBSOMessage(WBSOMessage **list, uint32_t *count);
void FreeWBSOProperty(WBSOProperty **list, uint32_t *count);
void FreeWBSOStatus(WBSOStatus **list, uint32_t *count);

}  // namespace wssvc
