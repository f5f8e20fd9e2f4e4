// Extension lists in pool memory.
#include "webserver/services/extension_lists.h"

#include <cstring>

#include "webserver/core/pool.h"
#include "webserver/core/pool_string.h"

namespace wssvc {

namespace {

// Copies and frees the nested lists of an extension: arrays whose entries own texts and, for
// properties and status items, a message list of their own. A copy allocates the full count as
// zeroed memory and fills only the used entries, so the rest serve as terminators. The free
// functions walk that same full count, which is why pointer and count must be kept together.
constexpr const char *TAG = "register";

template <typename T>
T *new_array(PoolPlace place, uint32_t count) {
  return static_cast<T *>(
      wscore::VltWbsoCallocMemory(place.root, place.group, count, sizeof(T), TAG, __LINE__));
}

char *copy_text(PoolPlace place, const char *text) {
  return text ? wscore::DuplicatePoolString(place.root, place.group, text, TAG, __LINE__) : nullptr;
}

void free_text(char **text) { wscore::VltWbsoFreeMemoryAndNull(text, TAG, __LINE__); }

// The entries before the terminator: the count's last entry, or an earlier zero Size.
template <typename T>
uint32_t used_entries(const T *list, uint32_t count) {
  // Testing n + 1 avoids an underflow at count 0. With count 3 and a zero Size in the second entry
  // the result is 1; with no zero Size it is 2, as the last entry is not looked at.
  uint32_t n = 0;
  while (n + 1 < count && list[n].Size != 0) n++;
  return n;
}

// Properties and status items: a name and a description list around two words of their own.
template <typename T>
T *copy_items(PoolPlace place, const T *list, uint32_t count) {
  if (!list || count == 0) return nullptr;
  auto *out = new_array<T>(place, count);
  for (uint32_t i = 0, n = used_entries(list, count); i < n; i++) {
    // Carries over the two words that differ between the types. It also copies the source's
    // pointers, so Name and Description must be replaced below, or both lists would own the same
    // memory.
    out[i] = list[i];
    out[i].Size = sizeof(T);
    out[i].Name = copy_text(place, list[i].Name);
    out[i].Description =
        VltWbsoCopyWBSOMessage(place, list[i].Description, list[i].DescriptionCount);
    // Keeps the rule that a list pointer and its count are both zero or both non-zero, for
    // instance when the source had a count but no list.
    if (!out[i].Description) out[i].DescriptionCount = 0;
  }
  return out;
}

template <typename T>
void free_items(T **list, uint32_t *count) {
  if (*list) {
    // Runs over the terminator too, so *count must be the count the array was allocated with. The
    // nested lists go first, while the array that points to them still exists.
    for (uint32_t i = 0; i < *count; i++) {
      free_text(&(*list)[i].Name);
      VltWbsoFreeWBSOMessage(&(*list)[i].Description, &(*list)[i].DescriptionCount);
    }
    wscore::VltWbsoFreeMemoryAndNull(list, TAG, __LINE__);
  }
  *count = 0;
}

}  // namespace

WBSOMessage *VltWbsoCopyWBSOMessage(PoolPlace place, const WBSOMessage *list, uint32_t count) {
  if (!list || count == 0) return nullptr;
  auto *out = new_array<WBSOMessage>(place, count);
  for (uint32_t i = 0, n = used_entries(list, count); i < n; i++) {
    // The source's Size is tested only for zero; the copy gets the real size of the record.
    out[i].Size = sizeof(WBSOMessage);
    out[i].Language = copy_text(place, list[i].Language);
    out[i].Content = copy_text(place, list[i].Content);
  }
  return out;
}

WBSOProperty *CopyWBSOProperty(PoolPlace place, const WBSOProperty *list, uint32_t count) {
  return copy_items(place, list, count);
}

WBSOStatus *CopyWBSOStatus(PoolPlace place, const WBSOStatus *list, uint32_t count) {
  return copy_items(place, list, count);
}

void VltWbsoFreeWBSOMessage(WBSOMessage **list, uint32_t *count) {
  if (*list) {
    for (uint32_t i = 0; i < *count; i++) {
      free_text(&(*list)[i].Language);
      free_text(&(*list)[i].Content);
    }
    wscore::VltWbsoFreeMemoryAndNull(list, TAG, __LINE__);
  }
  *count = 0;
}

void FreeWBSOProperty(WBSOProperty **list, uint32_t *count) { free_items(list, count); }

void FreeWBSOStatus(WBSOStatus **list, uint32_t *count) { free_items(list, count); }

}  // namespace wssvc
