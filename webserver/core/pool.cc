#include "webserver/core/pool.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

#include "webserver/core/debug.h"
#include "webserver/core/files.h"
#include "webserver/core/pool_layout.h"
#include "webserver/core/sections.h"

namespace wscore {

using namespace pool_detail;

namespace {

constexpr uint32_t UNOWNED = POOL_NEW_GROUP;
constexpr uint32_t TRACE_MASK = DEBUG_MEMORY | DEBUG_MEMORYSUMMARY | DEBUG_MEMORYTRACE;
// A request must leave room for the 96 header bytes and the extra 64 KB of an oversized pool.
constexpr uint64_t MAX_REQUEST = 0xFFFFFFFFull - 2 * POOL_CAPACITY;
// An idle pool gives its pages back after this many seconds without an owner.
constexpr uint64_t DROP_PAGES_SECONDS = 2;

Root root_table[POOL_ROOTS];
bool busy;                                     // an allocator operation runs (under section 0)
uint32_t group_counter;                        // source of new group ids
std::map<uintptr_t, PoolHeader *> by_address;  // every live pool, by its start address

uint32_t now() { return static_cast<uint32_t>(time(nullptr)); }
unsigned long addr(const void *p) { return reinterpret_cast<unsigned long>(p); }

// Enters section 0 and marks the allocator busy; a second operation while one is marked
// running is a fatal error, not a wait.
class Operation {
 public:
  Operation(const char *fn, const char *source, int line) {
    OSCriticalSection(CS_POOL, source, line);
    if (busy) VltWbsoPoolCallocExit(source, line, "%s: not blocking %s#%d\n", fn, source, line);
    busy = true;
  }
  ~Operation() {
    busy = false;
    OSEndCriticalSection(CS_POOL, "pool", __LINE__);
  }
  Operation(const Operation &) = delete;
  Operation &operator=(const Operation &) = delete;
};

bool valid_root(uint32_t r) { return r >= 1 && r < POOL_ROOTS; }

uint32_t new_group_id() {
  do {
    group_counter++;
  } while (group_counter == 0 || group_counter == UNOWNED);
  return group_counter;
}

const char *pool_name_of(uint32_t root, uint32_t group) {
  if (valid_root(root))
    for (PoolHeader *p = root_table[root].head; p != nullptr; p = p->next)
      if (p->group == group) return base_of(p)->name;
  return "Used Pool";
}

// The pool whose data area holds pointer, or null.
PoolHeader *pool_holding(const void *pointer) {
  auto a = reinterpret_cast<uintptr_t>(pointer);
  auto it = by_address.upper_bound(a);
  if (it == by_address.begin()) return nullptr;
  --it;
  PoolHeader *p = it->second;
  if (a < it->first + DATA_OFFSET || a >= it->first + DATA_OFFSET + p->capacity) return nullptr;
  return p;
}

// Where the zero bytes at the end of a pool begin. The data of a free block is always zero
// (a new pool is zero-filled, a release zero-fills), so a last free block that reaches the end
// of the pool needs only its header cleared.
uint64_t zero_tail(PoolHeader *p) {
  uint32_t last = 0;
  for (uint32_t off = base_of(p)->first_free; off != 0; off = block_at(p, off)->next) last = off;
  uint64_t end = static_cast<uint64_t>(DATA_OFFSET) + p->capacity;
  if (last != 0 && static_cast<uint64_t>(last) + HEADER + block_at(p, last)->size == end)
    return last + HEADER;
  return end;
}

void reset_pool(PoolHeader *p, const char *name, const char *source, int line) {
  std::memset(bytes(p) + FIRST_BLOCK_OFFSET, 0, zero_tail(p) - FIRST_BLOCK_OFFSET);
  p->group = UNOWNED;
  p->source = source;
  p->last_use = now();
  BaseHeader *b = base_of(p);
  b->name = name;
  b->line = line;
  b->largest = p->capacity;
  b->first_free = FIRST_BLOCK_OFFSET;
  b->dropped = 0;
  PoolBlock *first = block_at(p, FIRST_BLOCK_OFFSET);
  std::memcpy(first->tag, "free", 4);
  first->size = p->capacity;
  first->previous = BASE_OFFSET;
  first->next = 0;
  first->source = source;
  first->line = line;
  first->time = p->last_use;
}

PoolHeader *new_pool(const char *fn, uint32_t root, uint64_t request, const char *source,
                     int line) {
  uint64_t capacity = request < POOL_CAPACITY   ? POOL_CAPACITY
                      : request > POOL_CAPACITY ? request + POOL_CAPACITY
                                                : POOL_CAPACITY;
  auto *p = static_cast<PoolHeader *>(std::calloc(1, capacity + DATA_OFFSET));
  if (p == nullptr) {
    DebugPrint("%s: error calloc failed %s#%d\n", fn, source, line);
    return nullptr;
  }
  std::memcpy(p->tag, "pool", 4);
  p->capacity = static_cast<uint32_t>(capacity);
  std::memcpy(base_of(p)->tag, "base", 4);
  base_of(p)->first_free =
      FIRST_BLOCK_OFFSET;  // one zero block spanning the pool: nothing to clear
  block_at(p, FIRST_BLOCK_OFFSET)->size = p->capacity;
  reset_pool(p, "New Pool", source, line);
  by_address.emplace(reinterpret_cast<uintptr_t>(p), p);
  Root &r = root_table[root];
  if (r.head == nullptr) {
    r.head = p;
  } else {
    PoolHeader *last = r.head;
    while (last->next != nullptr) last = last->next;
    last->next = p;
  }
  r.count++;
  if (DebugCategoryEnabled(DEBUG_MEMORY)) {
    DebugPrint("%s: new pool %016lX/%u root %u %s#%d\n", fn, addr(p), p->capacity, root, source,
               line);
    VltWbsoDumpPools(root);
  }
  return p;
}

// Checks one free-list entry; a damaged list is fatal.
void check_link(const char *fn, uint32_t root, PoolHeader *p, uint32_t off, const char *source,
                int line) {
  PoolBlock *b = block_at(p, off);
  if (!tagged(b->tag, "free"))
    VltWbsoPoolCallocExit(
        source, line, "%s: bad link %016lX root %d pool %016lX group %016lX %s#%d\n", fn, addr(b),
        root, addr(p), static_cast<unsigned long>(p->group), source, line);
  if (b->next != 0 && (b->next <= off || !block_exists(p, b->next)))
    VltWbsoPoolCallocExit(source, line,
                          "%s: bad link (%016lX/%5d > %016lX) root %d group %016lX %s#%d\n", fn,
                          addr(b), static_cast<int>(b->size), addr(bytes(p) + b->next), root,
                          static_cast<unsigned long>(p->group), source, line);
}

uint32_t largest_free(const char *fn, uint32_t root, PoolHeader *p, const char *source, int line) {
  uint32_t largest = 0;
  for (uint32_t off = base_of(p)->first_free; off != 0; off = block_at(p, off)->next) {
    check_link(fn, root, p, off, source, line);
    if (block_at(p, off)->size > largest) largest = block_at(p, off)->size;
  }
  return largest;
}

// Hands out the first free block of p that holds request bytes; null when none does.
void *take_block(const char *fn, uint32_t root, PoolHeader *p, uint32_t group, uint32_t *group_word,
                 uint32_t request, const char *source, int line) {
  BaseHeader *base = base_of(p);
  uint32_t t = now();
  if (p->group == UNOWNED) {
    if (group == UNOWNED) {
      p->group = new_group_id();
      base->name = "Used Pool";
    } else {
      base->name = pool_name_of(root, group);
      p->group = group;
    }
    p->source = source;
    base->line = line;
    base->dropped = 0;
    p->last_use = t;
  }
  if (group_word != nullptr) *group_word = p->group;

  uint32_t *link = &base->first_free;
  uint32_t off = *link;
  while (off != 0) {
    check_link(fn, root, p, off, source, line);
    if (block_at(p, off)->size >= request) break;
    link = &block_at(p, off)->next;
    off = *link;
  }
  if (off == 0) return nullptr;

  PoolBlock *b = block_at(p, off);
  if (b->size > request + 64) {
    // Split: the front becomes the used block, the rest a free block in the old one's place.
    uint32_t rest_off = off + HEADER + request;
    PoolBlock *rest = block_at(p, rest_off);
    std::memcpy(rest->tag, "free", 4);
    rest->size = b->size - request - HEADER;
    rest->previous = off;
    rest->next = b->next;
    rest->source = source;
    rest->line = line;
    rest->time = t;
    *link = rest_off;
    b->size = request;
    uint64_t after = static_cast<uint64_t>(rest_off) + HEADER + rest->size;
    if (block_exists(p, after)) block_at(p, static_cast<uint32_t>(after))->previous = rest_off;
    if (DebugCategoryEnabled(DEBUG_MEMORYTRACE))
      DebugPrint("%s: split %016lX %u + %u %s#%d\n", fn, addr(b), request, rest->size, source,
                 line);
  } else {
    *link = b->next;
  }
  std::memcpy(b->tag, "used", 4);
  uint64_t after = static_cast<uint64_t>(off) + HEADER + b->size;
  b->next = block_exists(p, after) ? static_cast<uint32_t>(after) : 0;
  b->source = source;
  b->line = line;
  b->time = t;
  std::memset(b + 1, 0, b->size);
  base->largest = largest_free(fn, root, p, source, line);
  return b + 1;
}

// Resolves the caller's root word; false (after the line that says why) when it cannot.
bool resolve_root(const char *fn, uint32_t *root, const char *source, int line, uint32_t *out) {
  if (root == nullptr) {
    DebugPrint("%s: no root pointer %s#%d\n", fn, source, line);
    return false;
  }
  if (*root == 0) {
    for (uint32_t r = 1; r < POOL_ROOTS; r++)
      if (root_table[r].head == nullptr) {
        *root = r;
        break;
      }
    if (*root == 0) {
      DebugPrint("%s: no roots available %s#%d\n", fn, source, line);
      return false;
    }
  }
  if (!valid_root(*root)) {
    DebugPrint("%s: root %d out of range %s#%d\n", fn, static_cast<int>(*root), source, line);
    *root = 0;
    return false;
  }
  *out = *root;
  return true;
}

// An idle pool stays for reuse, but its data pages go back to the system: a private page
// given back reads as zeros again, which is what the data of a free pool holds, and only the
// pages the next owner touches come back. Without this every pool of a busy moment stays
// resident for as long as the pool is kept.
void drop_pages(PoolHeader *p, bool &returned) {
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t start = reinterpret_cast<uintptr_t>(p) + DATA_OFFSET;
  uintptr_t end = start + p->capacity;
  start = (start + page - 1) & ~(page - 1);
  end &= ~(page - 1);
  if (end > start) (void)madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED);
  base_of(p)->dropped = 1;
  returned = true;
}

void release_pool(PoolHeader *p) {
  by_address.erase(reinterpret_cast<uintptr_t>(p));
  std::free(p);
}

}  // namespace

Root *pool_detail::roots() { return root_table; }

void *VltWbsoCallocMemory(uint32_t *root, uint32_t *group, size_t count, size_t size,
                          const char *source, int line) {
  static const char fn[] = "VltWbsoCallocMemory";
  Operation op(fn, source, line);
  uint32_t r = 0;
  uint32_t g = group != nullptr ? *group : 0;
  void *data = nullptr;
  size_t product;
  bool fits = !__builtin_mul_overflow(count, size, &product) && product <= MAX_REQUEST;
  if (resolve_root(fn, root, source, line, &r) && fits) {
    auto request = static_cast<uint32_t>((product + 31) & ~static_cast<size_t>(31));
    PoolHeader *chosen = nullptr;
    for (PoolHeader *p = root_table[r].head; p != nullptr; p = p->next) {
      BaseHeader *b = base_of(p);
      if (p->capacity == b->largest) p->group = UNOWNED;
      if (b->largest > p->capacity)
        VltWbsoPoolCallocExit(source, line,
                              "%s: improper size (%d > %d) root %d group %016lX %s#%d\n", fn,
                              static_cast<int>(b->largest), static_cast<int>(p->capacity), r,
                              static_cast<unsigned long>(p->group), source, line);
      if ((p->group == g || p->group == UNOWNED) && b->largest >= request) {
        chosen = p;
        break;
      }
    }
    if (chosen == nullptr) chosen = new_pool(fn, r, request, source, line);
    if (chosen != nullptr) data = take_block(fn, r, chosen, g, group, request, source, line);
    if (data != nullptr && DebugCategoryEnabled(TRACE_MASK))
      DebugPrint("%s: %016lX %u bytes root %u group %08X %s#%d\n", fn, addr(data), request, r,
                 chosen->group, source, line);
  }
  if (data == nullptr)
    VltWbsoPoolCallocExit(source, line, "%s: fail %d/%d root %d group %016lX %s#%d\n", fn,
                          static_cast<int>(size), static_cast<int>(count), static_cast<int>(r),
                          static_cast<unsigned long>(g), source, line);
  return data;
}

int VltWbsoCheckMemory(const void *pointer, const char *source, int line) {
  if (pointer == nullptr) return 0;
  Operation op("VltWbsoCheckMemory", source, line);
  // The header is read only once the pointer is known to lie in a pool's data area.
  PoolHeader *p = pool_holding(pointer);
  if (p == nullptr || offset_of(p, pointer) % HEADER != 0) return 0;
  const auto *b = reinterpret_cast<const PoolBlock *>(pointer) - 1;
  return tagged(b->tag, "used") ? 1 : 0;
}

size_t VltWbsoCopyLiveMemory(const void *address, void *out, size_t max, const char *source,
                             int line) {
  if (address == nullptr || out == nullptr || max == 0) return 0;
  Operation op("VltWbsoCopyLiveMemory", source, line);
  PoolHeader *p = pool_holding(address);
  if (p == nullptr) return 0;
  uint64_t at = offset_of(p, address);
  // Walk the blocks in address order to the one whose data holds the address.
  for (uint64_t off = FIRST_BLOCK_OFFSET; block_exists(p, off);) {
    const PoolBlock *b = block_at(p, static_cast<uint32_t>(off));
    uint64_t data = off + HEADER, end = data + b->size;
    if (at < data) return 0;  // a block header
    if (at < end) {
      if (!tagged(b->tag, "used")) return 0;
      size_t n = static_cast<size_t>(end - at) < max ? static_cast<size_t>(end - at) : max;
      std::memcpy(out, address, n);
      return n;
    }
    off = end;
  }
  return 0;
}

void VltWbsoFreeMemoryEx(void *pointer, const char *source, int line) {
  static const char fn[] = "VltWbsoFreeMemoryEx";
  if (pointer == nullptr) {
    DebugPrint("%s: null pointer %s#%d\n", fn, source, line);
    DebugLabel(source, line, "...stopping\n");
    return;
  }
  PoolHeader *p = pool_holding(pointer);
  auto *b = static_cast<PoolBlock *>(pointer) - 1;
  if (p == nullptr || offset_of(p, pointer) % HEADER != 0)
    VltWbsoPoolCallocExit(source, line, "%s: bad %016lX signature (%016lX:'%4.4s') %s#%d\n", fn,
                          addr(pointer), 0UL, "????", source, line);
  if (!tagged(b->tag, "used")) {
    if (tagged(b->tag, "free")) {
      VltWbsoDumpPools(1);
      VltWbsoPoolCallocExit(source, line, "%s: already free %016lX(%016lX) %s#%d\n", fn,
                            addr(pointer), addr(b), source, line);
    }
    unsigned long word;
    std::memcpy(&word, b->tag, sizeof word);
    VltWbsoPoolCallocExit(source, line, "%s: bad %016lX signature (%016lX:'%4.4s') %s#%d\n", fn,
                          addr(pointer), word, b->tag, source, line);
  }
  uint32_t off = offset_of(p, b);
  std::memcpy(b->tag, "free", 4);
  b->source = source;
  b->line = line;
  b->time = now();
  std::memset(b + 1, 0, b->size);

  // Absorb a free successor.
  bool merged_next = false;
  uint64_t after = static_cast<uint64_t>(off) + HEADER + b->size;
  if (block_exists(p, after) && tagged(block_at(p, static_cast<uint32_t>(after))->tag, "free")) {
    PoolBlock *n = block_at(p, static_cast<uint32_t>(after));
    b->size += n->size + HEADER;
    b->next = n->next;
    std::memset(n, 0, HEADER);
    merged_next = true;
  }
  PoolBlock *result = b;
  uint32_t result_off = off;
  if (b->previous != BASE_OFFSET && tagged(block_at(p, b->previous)->tag, "free")) {
    // Absorbed into the free predecessor, which keeps its place in the free list.
    PoolBlock *prev = block_at(p, b->previous);
    prev->size += b->size + HEADER;
    prev->source = source;
    prev->line = line;
    prev->time = b->time;
    if (merged_next) prev->next = b->next;
    result_off = b->previous;
    std::memset(b, 0, HEADER);
    result = prev;
  } else {
    // Linked in behind the nearest free block before it, or behind the base header.
    uint32_t *link = &base_of(p)->first_free;
    while (*link != 0 && *link < off) link = &block_at(p, *link)->next;
    if (!merged_next) b->next = *link;
    *link = off;
  }
  uint64_t behind = static_cast<uint64_t>(result_off) + HEADER + result->size;
  if (block_exists(p, behind)) block_at(p, static_cast<uint32_t>(behind))->previous = result_off;
  BaseHeader *base = base_of(p);
  if (result->size > base->largest) base->largest = result->size;
  if (DebugCategoryEnabled(TRACE_MASK))
    DebugPrint("%s: %016lX free %u (block %016lX) %s#%d\n", fn, addr(pointer), result->size,
               addr(result), source, line);
}

void VltWbsoFreeMemory(void *pointer, const char *source, int line) {
  Operation op("VltWbsoFreeMemory", source, line);
  VltWbsoFreeMemoryEx(pointer, source, line);
}

void VltWbsoFreeMemoryAndNull(void **pointer, const char *source, int line) {
  Operation op("VltWbsoFreeMemoryAndNull", source, line);
  if (pointer != nullptr && *pointer != nullptr) {
    VltWbsoFreeMemoryEx(*pointer, source, line);
    *pointer = nullptr;
  }
}

void VltWbsoClearPool(uint32_t root, uint32_t group, const char *source, int line) {
  static const char fn[] = "VltWbsoClearPool";
  Operation op(fn, source, line);
  if (!valid_root(root)) {
    DebugPrint("%s: invalid root %d %s#%d\n", fn, static_cast<int>(root), source, line);
    return;
  }
  if (group == 0 || group == UNOWNED) return;
  for (PoolHeader *p = root_table[root].head; p != nullptr; p = p->next)
    if (p->group == group) reset_pool(p, "Free Pool", source, line);
  if (DebugCategoryEnabled(TRACE_MASK))
    DebugPrint("%s: root %u group %08X %s#%d\n", fn, root, group, source, line);
}

void VltWbsoFreePools(uint32_t root, const char *source, int line) {
  static const char fn[] = "VltWbsoFreePools";
  Operation op(fn, source, line);
  DebugPrint("%s: %s#%d\n", fn, source, line);
  if (!valid_root(root)) {
    DebugPrint("%s: invalid root %d %s#%d\n", fn, static_cast<int>(root), source, line);
    return;
  }
  for (PoolHeader *p = root_table[root].head; p != nullptr;) {
    PoolHeader *next = p->next;
    release_pool(p);
    p = next;
  }
  root_table[root] = Root{nullptr, 0};
}

void VltWbsoNamePool(uint32_t root, uint32_t group, const char *name, const char *source,
                     int line) {
  static const char fn[] = "NamePool";
  Operation op(fn, source, line);
  if (!valid_root(root)) {
    DebugPrint("%s: invalid root %d %s#%d\n", fn, static_cast<int>(root), source, line);
    return;
  }
  for (PoolHeader *p = root_table[root].head; p != nullptr; p = p->next)
    if (p->group == group) base_of(p)->name = name;
}

const char *GetPoolName(uint32_t root, uint32_t group) {
  Operation op("GetPoolName", "pool", __LINE__);
  return pool_name_of(root, group);
}

void VltWbsoReleaseMemoryPool(unsigned seconds, const char *source, int line) {
  static const char fn[] = "VltWbsoReleaseMemoryPool";
  Operation op(fn, source, line);
  bool returned = false;
  std::vector<PoolHeader *> warm;  // idle pools that still have their pages
  for (uint32_t r = 1; r < POOL_ROOTS; r++) {
    uint64_t t = now();
    PoolHeader **link = &root_table[r].head;
    while (*link != nullptr) {
      PoolHeader *p = *link;
      if (p->group == UNOWNED && p->last_use != 0 &&
          static_cast<uint64_t>(p->last_use) + seconds < t) {
        *link = p->next;
        root_table[r].count--;
        if (DebugCategoryEnabled(TRACE_MASK))
          DebugPrint("%s: root %u pool %016lX released %s#%d\n", fn, r, addr(p), source, line);
        release_pool(p);
        returned = true;
      } else {
        if (p->group == UNOWNED && p->last_use != 0 && base_of(p)->dropped == 0) {
          if (static_cast<uint64_t>(p->last_use) + DROP_PAGES_SECONDS < t)
            drop_pages(p, returned);
          else
            warm.push_back(p);
        }
        link = &p->next;
      }
    }
  }
  // The end of a busy moment leaves as many idle pools as it had requests: only the most
  // recently used few keep their pages for those seconds.
  if (warm.size() > POOL_WARM_IDLE) {
    auto cut = warm.begin() + POOL_WARM_IDLE;
    std::nth_element(warm.begin(), cut, warm.end(), [](const PoolHeader *a, const PoolHeader *b) {
      return a->last_use > b->last_use;
    });
    for (auto it = cut; it != warm.end(); ++it) drop_pages(*it, returned);
  }
  // The pools were the large blocks; what they leave between the allocator's small blocks
  // goes back too, or a busy moment's heap would stay as large as at its peak.
  if (returned) (void)malloc_trim(0);
}

uint32_t VltWbsoPoolCount(uint32_t root) {
  if (!valid_root(root)) return 0;
  Operation op("VltWbsoPoolCount", "pool", __LINE__);
  return root_table[root].count;
}

}  // namespace wscore
