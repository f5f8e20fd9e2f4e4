/*
 * Checks the pool allocator through its public calls and, where those cannot show enough, through
 * the block headers and pool lists. An allocation names a root and a group by pointer; zero and
 * POOL_NEW_GROUP ask for new ones, whose numbers are written back for later calls. The tests
 * follow memory from allocation through splitting, merging and clearing to its return to the
 * system. Misuse that ends the process is run in death tests, and waits on the allocator's clock
 * are polled with a time limit.
 */
#include "webserver/core/pool.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "webserver/core/pool_layout.h"

namespace {

using namespace wscore;
using pool_detail::PoolBlock;

// The header lies directly before the data, so one PoolBlock back from a data pointer reaches it.
// Valid only for pointers that an allocation returned.
const PoolBlock *header(const void *data) { return static_cast<const PoolBlock *>(data) - 1; }

// The root must already own a pool, as head is dereferenced unchecked.
uint32_t first_pool_capacity(uint32_t root) { return pool_detail::roots()[root].head->capacity; }

TEST(PoolAlloc, RequestSizesRoundToBlocksAndPools) {
  // Sizes round up to a multiple of 32: 3 * 11 = 33 becomes 64. A zero-byte request still returns
  // a pointer, to a block of size 0. Up to 65536 bytes the pool has the standard capacity; beyond
  // that it is the rounded block plus 65536, so 65537 becomes 65568 and the pool 131104.
  struct Case {
    size_t count, size;
    uint32_t block, capacity;
  } cases[] = {
      {1, 1, 32, 65536},        {1, 0, 0, 65536},          {3, 11, 64, 65536},
      {1, 65536, 65536, 65536}, {1, 65537, 65568, 131104}, {2, 40000, 80000, 145536},
  };
  for (const Case &c : cases) {
    uint32_t root = 0, group = POOL_NEW_GROUP;
    void *p = VltWbsoCallocMemory(&root, &group, c.count, c.size, "pool", __LINE__);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(root, 1u);
    EXPECT_EQ(header(p)->size, c.block) << c.count << "x" << c.size;
    EXPECT_EQ(first_pool_capacity(root), c.capacity) << c.count << "x" << c.size;
    EXPECT_EQ(std::memcmp(header(p)->tag, "used", 4), 0);
    VltWbsoFreePools(root, "pool", __LINE__);
    EXPECT_EQ(VltWbsoPoolCount(root), 0u);
  }
}

TEST(PoolAlloc, DataIsZeroFilledAndReusedZeroed) {
  uint32_t root = 0, group = POOL_NEW_GROUP;
  auto *a = static_cast<char *>(VltWbsoCallocMemory(&root, &group, 1, 100, "pool", __LINE__));
  for (int i = 0; i < 100; i++) EXPECT_EQ(a[i], 0);
  // Dirtying the block first makes the second zero check meaningful, since the same address is
  // handed out again.
  std::memset(a, 'x', 100);
  VltWbsoFreeMemory(a, "pool", __LINE__);
  auto *b = static_cast<char *>(VltWbsoCallocMemory(&root, &group, 1, 100, "pool", __LINE__));
  EXPECT_EQ(a, b);
  for (int i = 0; i < 100; i++) EXPECT_EQ(b[i], 0);
  VltWbsoFreePools(root, "pool", __LINE__);
}

// A free block of a given size is made by freeing a block between two used neighbours.
void *free_hole(uint32_t *root, uint32_t *group, size_t size) {
  VltWbsoCallocMemory(root, group, 1, 32, "pool", __LINE__);
  void *hole = VltWbsoCallocMemory(root, group, 1, size, "pool", __LINE__);
  // This used block keeps the hole from merging with the free tail of the pool when it is freed.
  VltWbsoCallocMemory(root, group, 1, 32, "pool", __LINE__);
  VltWbsoFreeMemory(hole, "pool", __LINE__);
  return hole;
}

TEST(PoolAlloc, FreeBlockHandedOutWholeOrSplit) {
  struct Case {
    size_t hole, request;
    uint32_t handed_out;
    uint32_t rest;  // size of the free block left behind, 0 = none
  } cases[] = {
      {96, 32, 96, 0},    // 96 is not more than 32 + 64: all of it
      {128, 32, 32, 64},  // split: 128 - 32 - 32 leaves 64
      {64, 64, 64, 0},    // exact
      {160, 64, 64, 64},
  };
  for (const Case &c : cases) {
    uint32_t root = 0, group = POOL_NEW_GROUP;
    void *hole = free_hole(&root, &group, c.hole);
    void *p = VltWbsoCallocMemory(&root, &group, 1, c.request, "pool", __LINE__);
    EXPECT_EQ(p, hole) << c.hole;  // first fit in address order
    EXPECT_EQ(header(p)->size, c.handed_out) << c.hole;
    // Blocks lie end to end, so the next header starts right after this block's data: the
    // split-off rest, or the used neighbour if nothing was split.
    const auto *after =
        reinterpret_cast<const PoolBlock *>(static_cast<const char *>(p) + header(p)->size);
    if (c.rest != 0) {
      EXPECT_EQ(std::memcmp(after->tag, "free", 4), 0);
      EXPECT_EQ(after->size, c.rest);
    } else {
      EXPECT_EQ(std::memcmp(after->tag, "used", 4), 0);
    }
    VltWbsoFreePools(root, "pool", __LINE__);
  }
}

TEST(PoolFree, AdjacentFreesMergeInEitherOrder) {
  // Freeing a then b makes b join the free block before it; the reverse order makes a absorb the
  // one after it.
  for (bool forward : {true, false}) {
    uint32_t root = 0, group = POOL_NEW_GROUP;
    VltWbsoCallocMemory(&root, &group, 1, 32, "pool", __LINE__);
    void *a = VltWbsoCallocMemory(&root, &group, 1, 64, "pool", __LINE__);
    void *b = VltWbsoCallocMemory(&root, &group, 1, 96, "pool", __LINE__);
    VltWbsoCallocMemory(&root, &group, 1, 32, "pool", __LINE__);
    VltWbsoFreeMemory(forward ? a : b, "pool", __LINE__);
    VltWbsoFreeMemory(forward ? b : a, "pool", __LINE__);
    EXPECT_EQ(std::memcmp(header(a)->tag, "free", 4), 0);
    // The header of b turns into usable space, so the merged size is 64 + 96 + 32 = 192.
    EXPECT_EQ(header(a)->size, 64u + 96u + 32u) << forward;
    EXPECT_EQ(VltWbsoCheckMemory(a, "pool", __LINE__), 0);
    // The merged block is found again by a request of its whole size.
    EXPECT_EQ(VltWbsoCallocMemory(&root, &group, 1, 192, "pool", __LINE__), a);
    VltWbsoFreePools(root, "pool", __LINE__);
  }
}

TEST(PoolFree, FreeingEverythingMergesIntoOneBlockWithExactLargest) {
  uint32_t root = 0, group = POOL_NEW_GROUP;
  void *blocks[20];
  for (int i = 0; i < 20; i++)
    blocks[i] = VltWbsoCallocMemory(&root, &group, 1, 33 + i * 17, "pool", __LINE__);
  // The mixed order frees blocks with no free neighbour (3), one after them (0) and one on both
  // sides (2), so each kind of merge takes place.
  for (int i : {3, 1, 2, 0, 19, 10, 11, 9, 4, 5, 6, 7, 8, 12, 14, 13, 15, 17, 16, 18})
    VltWbsoFreeMemory(blocks[i], "pool", __LINE__);
  auto *base = pool_detail::base_of(pool_detail::roots()[root].head);
  EXPECT_EQ(base->largest, 65536u);
  // An entirely free pool can hand out its whole capacity again.
  EXPECT_EQ(VltWbsoCallocMemory(&root, &group, 1, 65536, "pool", __LINE__), blocks[0]);
  EXPECT_EQ(VltWbsoPoolCount(root), 1u);
  VltWbsoFreePools(root, "pool", __LINE__);
}

TEST(PoolFree, NullAndConstantPointers) {
  VltWbsoFreeMemory(nullptr, "pool", __LINE__);
  static const char constant[64] = "not pool memory";
  EXPECT_EQ(VltWbsoCheckMemory(constant, "pool", __LINE__), 0);
  EXPECT_EQ(VltWbsoCheckMemory(nullptr, "pool", __LINE__), 0);
  uint32_t root = 0;
  // A null group pointer is accepted, unlike a null root pointer, which stops the process.
  char *p = static_cast<char *>(VltWbsoCallocMemory(&root, nullptr, 1, 64, "pool", __LINE__));
  EXPECT_EQ(VltWbsoCheckMemory(p, "pool", __LINE__), 1);
  // An address inside a live block does not count; only the start of its data does.
  EXPECT_EQ(VltWbsoCheckMemory(p + 8, "pool", __LINE__), 0);
  void *q = p;
  VltWbsoFreeMemoryAndNull(&q, "pool", __LINE__);
  EXPECT_EQ(q, nullptr);
  VltWbsoFreeMemoryAndNull(&q, "pool", __LINE__);
  VltWbsoFreePools(root, "pool", __LINE__);
}

// The literal numbers stand in for source lines, so the expected message can name the second free,
// 80, as the one that failed.
void free_twice() {
  uint32_t root = 0;
  uint32_t group = POOL_NEW_GROUP;
  void *a = VltWbsoCallocMemory(&root, &group, 1, 40, "http", 77);
  VltWbsoCallocMemory(&root, &group, 1, 40, "http", 78);
  VltWbsoFreeMemory(a, "http", 79);
  VltWbsoFreeMemory(a, "http", 80);
}

TEST(PoolFatal, DoubleFreeStopsWithAlreadyFree) {
  sbxtest::TempRoot tr;
  // The statement runs in a child process, so its exit leaves this process and its pools
  // untouched.
  EXPECT_EXIT(free_twice(), testing::ExitedWithCode(1),
              "VltWbsoPoolCallocExit http#80\n.*VltWbsoFreeMemoryEx: already free");
}

TEST(PoolFatal, FatalTextGoesToConsoleBug) {
  sbxtest::TempRoot tr;
  sbxtest::mkdirs(tr.suite() + "/var/spool/veltra/wbem");
  // The pointer is 64 bytes into a zeroed array, so the place where a 32-byte header would be lies
  // within the array and holds zeros.
  EXPECT_EXIT(
      {
        static char stranger[128];
        VltWbsoFreeMemory(stranger + 64, "file", 12);
      },
      testing::ExitedWithCode(1), "signature");
  // The child wrote the file before it ended, so the parent can read it here.
  std::string bug = sbxtest::read_file(tr.suite() + "/var/spool/veltra/wbem/console.bug");
  EXPECT_NE(bug.find("VltWbsoPoolCallocExit file#12\nVltWbsoFreeMemoryEx: bad "), std::string::npos)
      << bug;
}

TEST(PoolRoots, RootWordZeroTakesLowestFreeRootAndBadRootsStop) {
  uint32_t r1 = 0, r2 = 0;
  VltWbsoCallocMemory(&r1, nullptr, 1, 8, "pool", __LINE__);
  VltWbsoCallocMemory(&r2, nullptr, 1, 8, "pool", __LINE__);
  EXPECT_EQ(r2, r1 + 1);
  VltWbsoFreePools(r1, "pool", __LINE__);
  uint32_t r3 = 0;
  VltWbsoCallocMemory(&r3, nullptr, 1, 8, "pool", __LINE__);
  EXPECT_EQ(r3, r1);
  // A bad root number is not swapped for a new root: the allocation ends the process. The message
  // gives the size before the count, hence 8/1.
  uint32_t bad = 50;
  EXPECT_EXIT(VltWbsoCallocMemory(&bad, nullptr, 1, 8, "pool", 5), testing::ExitedWithCode(1),
              "fail 8/1 root 0");
  EXPECT_EXIT(VltWbsoCallocMemory(nullptr, nullptr, 1, 8, "pool", 5), testing::ExitedWithCode(1),
              "fail");
}

TEST(PoolGroups, NewGroupIdIsWrittenBackAndKeepsItsPool) {
  uint32_t root = 0, group = POOL_NEW_GROUP;
  VltWbsoCallocMemory(&root, &group, 1, 100, "pool", __LINE__);
  ASSERT_NE(group, POOL_NEW_GROUP);
  ASSERT_NE(group, 0u);
  uint32_t g1 = group;
  // The first block uses 128 + 32 bytes and this one 60000 + 32, leaving 5344 of 65536: enough to
  // stay in one pool, too little for the 10000 that follow.
  VltWbsoCallocMemory(&root, &group, 1, 60000, "pool", __LINE__);
  EXPECT_EQ(group, g1);
  EXPECT_EQ(VltWbsoPoolCount(root), 1u);
  // Full: the group grows into a second pool; another new group never shares a pool.
  VltWbsoCallocMemory(&root, &group, 1, 10000, "pool", __LINE__);
  EXPECT_EQ(VltWbsoPoolCount(root), 2u);
  // The second pool still has more than 50000 bytes free, yet it belongs to the first group, so
  // even 10 bytes for a new group need a third pool.
  uint32_t other = POOL_NEW_GROUP;
  VltWbsoCallocMemory(&root, &other, 1, 10, "pool", __LINE__);
  EXPECT_NE(other, g1);
  EXPECT_EQ(VltWbsoPoolCount(root), 3u);
  VltWbsoFreePools(root, "pool", __LINE__);
}

TEST(PoolGroups, ClearedGroupPoolsAreFreeForAnyGroup) {
  uint32_t root = 0, a = POOL_NEW_GROUP, b = POOL_NEW_GROUP;
  // Two blocks of 50000 cannot share a pool of 65536, so the group owns two pools to clear.
  VltWbsoCallocMemory(&root, &a, 1, 50000, "http", __LINE__);
  VltWbsoCallocMemory(&root, &a, 1, 50000, "http", __LINE__);
  VltWbsoNamePool(root, a, "10.0.0.7", "http", __LINE__);
  EXPECT_STREQ(GetPoolName(root, a), "10.0.0.7");
  ASSERT_EQ(VltWbsoPoolCount(root), 2u);
  // Clearing drops the group's blocks, name and ownership but keeps the pools in the root, each
  // with its full capacity free.
  VltWbsoClearPool(root, a, "http", __LINE__);
  EXPECT_STREQ(GetPoolName(root, a), "Used Pool");  // no pool of the group is left
  for (auto *p = pool_detail::roots()[root].head; p != nullptr; p = p->next) {
    EXPECT_STREQ(pool_detail::base_of(p)->name, "Free Pool");
    EXPECT_EQ(pool_detail::base_of(p)->largest, p->capacity);
  }
  // The first request leaves about 5500 bytes in its pool, so the second has to take the other
  // cleared pool.
  VltWbsoCallocMemory(&root, &b, 1, 60000, "http", __LINE__);
  VltWbsoCallocMemory(&root, &b, 1, 60000, "http", __LINE__);
  EXPECT_EQ(VltWbsoPoolCount(root), 2u);  // both reused, none created
  VltWbsoFreePools(root, "http", __LINE__);
}

TEST(PoolGroups, JoiningPoolTakesTheGroupsName) {
  uint32_t root = 0, g = POOL_NEW_GROUP;
  VltWbsoCallocMemory(&root, &g, 1, 60000, "server", __LINE__);
  VltWbsoNamePool(root, g, "VeltraHTTPServer", "server", __LINE__);
  VltWbsoCallocMemory(&root, &g, 1, 60000, "server", __LINE__);
  // The later pool is linked behind the head, which is why it is found at next.
  auto *second = pool_detail::roots()[root].head->next;
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(pool_detail::base_of(second)->name, "VeltraHTTPServer");
  VltWbsoFreePools(root, "server", __LINE__);
}

TEST(PoolRelease, IdleUnownedPoolsReturnToTheSystem) {
  uint32_t root = 0, a = POOL_NEW_GROUP, b = POOL_NEW_GROUP;
  // Blocks of 60000 bytes allow one per pool, so the list holds a, b, a. Clearing a then leaves
  // idle pools at both ends, and their release has to relink the head as well as the tail.
  VltWbsoCallocMemory(&root, &a, 1, 60000, "pool", __LINE__);
  VltWbsoCallocMemory(&root, &b, 1, 60000, "pool", __LINE__);
  VltWbsoCallocMemory(&root, &a, 1, 60000, "pool", __LINE__);
  ASSERT_EQ(VltWbsoPoolCount(root), 3u);
  VltWbsoClearPool(root, a, "pool", __LINE__);  // the first and the third pool
  // The first argument is how many seconds a pool must have been idle before it is released.
  VltWbsoReleaseMemoryPool(3600, "pool", __LINE__);
  EXPECT_EQ(VltWbsoPoolCount(root), 3u);  // not idle long enough
  // Last-use times are whole seconds: wait until "now" has moved past them.
  EXPECT_TRUE(sbxtest::eventually(
      [&] {
        VltWbsoReleaseMemoryPool(0, "pool", __LINE__);
        return VltWbsoPoolCount(root) == 1u;
      },
      3000));
  EXPECT_EQ(pool_detail::roots()[root].head->group, b);  // the head moved on
  VltWbsoFreePools(root, "pool", __LINE__);
}

// Resident pages of the whole pages inside [data, data + size).
size_t resident_pages(const char *data, size_t size) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t start = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
  std::vector<unsigned char> in((end - start) / page);
  // A failed call gives the largest size_t, so a check for zero pages fails rather than passes by
  // accident.
  if (mincore(reinterpret_cast<void *>(start), end - start, in.data()) != 0) return ~size_t{0};
  size_t n = 0;
  for (unsigned char c : in) n += c & 1;
  return n;
}

TEST(PoolRelease, KeptIdlePoolGivesItsPagesBackAndIsReusedZeroed) {
  uint32_t root = 0, a = POOL_NEW_GROUP, b = POOL_NEW_GROUP;
  auto *data = static_cast<char *>(VltWbsoCallocMemory(&root, &a, 1, 60000, "pool", __LINE__));
  // Writing to the whole block brings its pages into memory, so their later absence shows that
  // they were given back.
  std::memset(data, 'x', 60000);
  EXPECT_GT(resident_pages(data, 60000), 10u);
  VltWbsoClearPool(root, a, "pool", __LINE__);
  // Kept for an hour, but idle for more than a moment: the pool stays, its pages go.
  EXPECT_TRUE(sbxtest::eventually(
      [&] {
        VltWbsoReleaseMemoryPool(3600, "pool", __LINE__);
        return pool_detail::base_of(pool_detail::roots()[root].head)->dropped != 0;
      },
      6000));
  EXPECT_EQ(VltWbsoPoolCount(root), 1u);
  // Counted before the pool is used again, since the next allocation may bring pages back.
  EXPECT_EQ(resident_pages(data, 60000), 0u);
  auto *again = static_cast<char *>(VltWbsoCallocMemory(&root, &b, 1, 60000, "pool", __LINE__));
  EXPECT_EQ(again, data);
  EXPECT_EQ(VltWbsoPoolCount(root), 1u);
  size_t nonzero = 0;
  for (int i = 0; i < 60000; i++) nonzero += again[i] != 0;
  EXPECT_EQ(nonzero, 0u);
  // Reuse resets the mark, so the pool can give up its pages again the next time it falls idle.
  EXPECT_EQ(pool_detail::base_of(pool_detail::roots()[root].head)->dropped, 0u);
  VltWbsoFreePools(root, "pool", __LINE__);
}

TEST(PoolRelease, OfABurstsIdlePoolsOnlyTheLastUsedFewKeepTheirPages) {
  uint32_t root = 0;
  // Eight more groups than may stay warm, so some pools have to lose their pages.
  std::vector<uint32_t> groups(POOL_WARM_IDLE + 8, POOL_NEW_GROUP);
  std::vector<char *> data;
  for (auto &g : groups) {  // a group each, so a pool each
    auto *d = static_cast<char *>(VltWbsoCallocMemory(&root, &g, 1, 60000, "pool", __LINE__));
    ASSERT_NE(d, nullptr);
    std::memset(d, 'x', 60000);
    data.push_back(d);
  }
  for (uint32_t g : groups) VltWbsoClearPool(root, g, "pool", __LINE__);
  // A single call without waiting: the limit on the number of warm pools applies at once, not only
  // after some idle time.
  VltWbsoReleaseMemoryPool(3600, "pool", __LINE__);
  size_t warm = 0;
  // Adds one for a pool with any resident page, so this counts pools, not pages.
  for (const char *d : data) warm += resident_pages(d, 60000) != 0;
  EXPECT_LE(warm, POOL_WARM_IDLE);
  EXPECT_EQ(VltWbsoPoolCount(root), groups.size());  // all kept for reuse
  VltWbsoFreePools(root, "pool", __LINE__);
}

TEST(PoolRoots, InvalidRootsChangeNothing) {
  uint32_t root = 0, g = POOL_NEW_GROUP;
  VltWbsoCallocMemory(&root, &g, 1, 10, "pool", __LINE__);
  // Clearing, freeing and naming ignore an invalid root, whereas allocating from one stops the
  // process. The live root must keep its pool and default name throughout.
  for (uint32_t bad : {0u, 50u, 1000u}) {
    VltWbsoClearPool(bad, g, "pool", __LINE__);
    VltWbsoFreePools(bad, "pool", __LINE__);
    VltWbsoNamePool(bad, g, "x", "pool", __LINE__);
  }
  EXPECT_EQ(VltWbsoPoolCount(root), 1u);
  EXPECT_STREQ(GetPoolName(root, g), "Used Pool");
  VltWbsoFreePools(root, "pool", __LINE__);
}

}  // namespace
