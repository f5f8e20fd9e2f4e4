// Memory: the object host/memory with the sizes of physical memory and paging space and how much
// of each is free, in megabytes, read from /proc/meminfo at every poll.
#pragma once

#include <cstddef>
#include <type_traits>

#include "runtime/le.h"
#include "runtime/obj.h"

namespace hostagent {

// The value area of host/memory; every figure is -1 until it was read.
struct MemoryValues {
  rt::le_i32 phys_size;    // vltHoPhysicalMemorySize
  rt::le_i32 phys_free;    // vltHoPhysicalMemoryFree
  rt::le_i32 paging_size;  // vltHoPagingMemorySize
  rt::le_i32 paging_free;  // vltHoPagingMemoryFree
};
static_assert(sizeof(MemoryValues) == 16);
static_assert(offsetof(MemoryValues, phys_free) == 4 && offsetof(MemoryValues, paging_size) == 8);
static_assert(offsetof(MemoryValues, paging_free) == 12);
static_assert(std::is_trivially_copyable_v<MemoryValues>);

// Applies one line of /proc/meminfo to the values: a MemTotal, MemFree, SwapTotal or SwapFree
// line sets its figure to the kilobytes / 1024; a figure beyond the item's range leaves it as it
// was and logs "too large" (at most six times per field in the agent's life).
void memory_parse_line(const char *line, MemoryValues &v);

// Creates host/memory in the object list with every figure -1; null on failure.
rt::obj_header *memory_create();

// Keeps host/memory current: created on the first call, then refreshed. 0, or -1 when the object
// cannot be created or found or its file cannot be written; a missing /proc/meminfo changes
// nothing and is no error.
[[nodiscard]] int do_memory();

// Drops the module's state (message budgets, first-call flag); the object belongs to the list.
void memory_forget();

}  // namespace hostagent
