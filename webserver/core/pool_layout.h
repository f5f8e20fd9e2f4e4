// Layout of a pool, shared by the allocator and its diagnostic writers only.
//
// A pool is one zero-filled system allocation: the pool header, the base header and the first
// block header (32 bytes each), then the data. Links inside a pool are 32-bit offsets from the
// pool's start (0 = none), so every header stays 32 bytes on a 64-bit build. The pool's display
// name and owner line live in the base header's second half, since three pointers do not fit
// beside the pool header's own words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace wscore::pool_detail {

struct PoolHeader {
  char tag[4];         // "pool"
  uint32_t capacity;   // data bytes
  uint32_t group;      // owning group, POOL_NEW_GROUP (all bits) = unowned
  uint32_t last_use;   // seconds; set on creation, change of owner and clearing
  PoolHeader *next;    // next pool of the root's chain
  const char *source;  // module tag of the last change of owner
};

struct BaseHeader {
  char tag[4];          // "base"
  uint32_t largest;     // data size of the largest free block
  uint32_t previous;    // always 0
  uint32_t first_free;  // offset of the first free block, 0 = none
  const char *name;     // display name, kept by reference
  int32_t line;         // source line of the last change of owner
  uint32_t dropped;     // 1 while an idle pool's data pages are given back to the system
};

struct PoolBlock {
  char tag[4];         // "free" or "used"
  uint32_t size;       // data bytes, a multiple of 32
  uint32_t previous;   // offset of the block physically before (the base header for the first)
  uint32_t next;       // free: next free block; used: block physically after; 0 = none
  const char *source;  // module tag of the last allocation or release
  int32_t line;
  uint32_t time;
};

static_assert(sizeof(PoolHeader) == 32 && sizeof(BaseHeader) == 32 && sizeof(PoolBlock) == 32);
static_assert(std::is_trivially_copyable_v<PoolBlock>);
static_assert(offsetof(PoolBlock, size) == 4 && offsetof(PoolBlock, previous) == 8 &&
              offsetof(PoolBlock, next) == 12 && offsetof(PoolBlock, source) == 16 &&
              offsetof(PoolBlock, line) == 24 && offsetof(PoolBlock, time) == 28);

inline constexpr uint32_t BASE_OFFSET = 32;
inline constexpr uint32_t FIRST_BLOCK_OFFSET = 64;
inline constexpr uint32_t DATA_OFFSET = 96;
inline constexpr uint32_t HEADER = 32;

struct Root {
  PoolHeader *head;
  uint32_t count;
};

// The root table; changed only under critical section 0.
Root *roots();

inline char *bytes(PoolHeader *p) { return reinterpret_cast<char *>(p); }
inline BaseHeader *base_of(PoolHeader *p) {
  return reinterpret_cast<BaseHeader *>(bytes(p) + BASE_OFFSET);
}
inline PoolBlock *block_at(PoolHeader *p, uint32_t off) {
  return reinterpret_cast<PoolBlock *>(bytes(p) + off);
}
inline uint32_t offset_of(PoolHeader *p, const void *q) {
  return static_cast<uint32_t>(static_cast<const char *>(q) - bytes(p));
}
// A block header exists at off only while it starts below data start + capacity - 32.
inline bool block_exists(const PoolHeader *p, uint64_t off) {
  return off < static_cast<uint64_t>(DATA_OFFSET) + p->capacity - HEADER;
}
inline bool tagged(const char *tag, const char *want) { return std::memcmp(tag, want, 4) == 0; }

}  // namespace wscore::pool_detail
