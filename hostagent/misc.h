// The miscellaneous group host/misc as the software-version table sees it: the table's next free
// index, kept in the item vltHoSwVerNextIndex of host/misc in the agent's object list.
#pragma once

#include <cstdint>

namespace hostagent {

// Stores the number in vltHoSwVerNextIndex and writes host/misc. 0, or -1 when the object or its
// item does not exist yet or the write fails.
[[nodiscard]] int misc_set_swver_next_index(int32_t number);

// *number = vltHoSwVerNextIndex of host/misc. 0, or -1 when the object or its item does not
// exist yet (*number is left alone).
[[nodiscard]] int misc_swver_next_index(int32_t *number);

}  // namespace hostagent
