// The pooled memory allocator of the web server library.
//
// Memory comes from 64 KB pools chained to numbered roots (1 to 49; 0 is never a root). Each
// pool belongs to one group at a time, and a group (the server, one request, one outgoing
// client request) is released in one call. Blocks are multiples of 32 bytes behind a 32-byte
// header; an allocation never returns null: a failure stops the process with a fixed text.
// Every call names the caller's module tag ("pool", "http", "server", ...) and source line.
//
// Pool memory holds bytes, not objects with destructors.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wscore {

inline constexpr uint32_t POOL_ROOTS = 50;               // slots; 1..49 are roots
inline constexpr uint32_t POOL_NEW_GROUP = 0xFFFFFFFFu;  // group word that starts a new group
inline constexpr uint32_t POOL_CAPACITY = 65536;

// count*size zero-filled bytes in the group. *root is in/out: 0 takes the lowest free root and
// writes it back. *group is in/out: POOL_NEW_GROUP makes a new group whose id is written back;
// a null group pointer allocates in the shared group 0. Never returns null.
void *VltWbsoCallocMemory(uint32_t *root, uint32_t *group, size_t count, size_t size,
                          const char *source, int line);

// Copies into out the bytes from address to the end of the used block whose data holds it,
// at most max; 0 when the address lies in no used block's data. Under section 0.
size_t VltWbsoCopyLiveMemory(const void *address, void *out, size_t max, const char *source,
                             int line);
// 1 when pointer is the data of a used block inside one of the pools, else 0 (null included).
[[nodiscard]] int VltWbsoCheckMemory(const void *pointer, const char *source, int line);

// Frees one block; the caller already holds critical section 0.
void VltWbsoFreeMemoryEx(void *pointer, const char *source, int line);
// VltWbsoFreeMemoryEx inside critical section 0.
void VltWbsoFreeMemory(void *pointer, const char *source, int line);
// Inside critical section 0: frees *pointer when it is set and clears it.
void VltWbsoFreeMemoryAndNull(void **pointer, const char *source, int line);
template <typename T>
void VltWbsoFreeMemoryAndNull(T **pointer, const char *source, int line) {
  void *p = *pointer;
  VltWbsoFreeMemoryAndNull(&p, source, line);
  *pointer = static_cast<T *>(p);
}

// Every pool of the group in the root becomes unowned and empty ("Free Pool"), kept for reuse.
void VltWbsoClearPool(uint32_t root, uint32_t group, const char *source, int line);
// Returns every pool of the root to the system; the root is free again.
void VltWbsoFreePools(uint32_t root, const char *source, int line);
// Names every pool of the group; the name is kept by reference, not copied.
void VltWbsoNamePool(uint32_t root, uint32_t group, const char *name, const char *source, int line);
// The display name of the group's first pool in the root's chain, else "Used Pool".
const char *GetPoolName(uint32_t root, uint32_t group);
// Returns to the system every unowned pool idle for more than seconds; one idle for a few
// seconds stays for reuse but gives its data pages back, and of the pools idle for less only
// the POOL_WARM_IDLE used last keep theirs.
inline constexpr size_t POOL_WARM_IDLE = 16;
void VltWbsoReleaseMemoryPool(unsigned seconds, const char *source, int line);
// Number of pools chained to the root (0 for an invalid root).
uint32_t VltWbsoPoolCount(uint32_t root);

// Diagnostics; they take no lock.
void VltWbsoDumpPools(uint32_t root);

// print(context, format, ...) writes formatted text into the page being built and returns the
// characters written or -1.
using WBSOPrintFn = int (*)(void *context, const char *format, ...);

void WriteDebugPoolInformation(void *request, const char *query, WBSOPrintFn print);
void WriteMemoryObjects(void *context, WBSOPrintFn print);

}  // namespace wscore
