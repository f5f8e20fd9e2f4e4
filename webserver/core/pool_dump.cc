// Diagnostic writers of the pool allocator: the debug dump, the HTML listing of the
// DebugPoolInformation tag and the JavaScript objects of the DebugMemoryObject tag.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "webserver/core/debug.h"
#include "webserver/core/ospath.h"
#include "webserver/core/pool.h"
#include "webserver/core/pool_layout.h"

namespace wscore {

using namespace pool_detail;

static unsigned long addr(const void *p) { return reinterpret_cast<unsigned long>(p); }
// The result goes to a %s conversion, which needs a real string, so a null tag is replaced here.
static const char *source_or_unknown(const char *s) { return s != nullptr ? s : "unknown"; }

// The allocator calls this in the middle of its own operations, from new_pool and
// VltWbsoFreeMemoryEx, while its busy mark is set. Allocating or freeing pool memory here would
// start a second operation and stop the process.
void VltWbsoDumpPools(uint32_t root) {
  static const char fn[] = "VltWbsoDumpPools";
  int pools = 0;
  long total = 0, free_total = 0;
  if (root < 1 || root >= POOL_ROOTS) {
    DebugPrint("%s: invalid root %d\n", fn, static_cast<int>(root));
  } else {
    DebugPrint("%s: root %d\n", fn, static_cast<int>(root));
    for (PoolHeader *p = roots()[root].head; p != nullptr; p = p->next) {
      BaseHeader *b = base_of(p);
      DebugPrint("%s: %016lX/%5d %s(%016lX) %s#%d base %016lX/%5d %016lX\n", fn, addr(p),
                 static_cast<int>(p->capacity), b->name, static_cast<unsigned long>(p->group),
                 source_or_unknown(p->source), b->line, addr(b), static_cast<int>(b->largest),
                 b->first_free != 0 ? addr(block_at(p, b->first_free)) : 0UL);
      // Follows only the free list, so used blocks do not appear. Offset 0 ends the list, and a
      // full pool prints no block lines.
      for (uint32_t off = b->first_free; off != 0; off = block_at(p, off)->next) {
        PoolBlock *k = block_at(p, off);
        DebugPrint("%s: %016lX [%016lX %016lX/%5d'%4.4s'] %016lX\n", fn,
                   addr(bytes(p) + k->previous), addr(k), addr(k + 1), static_cast<int>(k->size),
                   k->tag, k->next != 0 ? addr(block_at(p, k->next)) : 0UL);
      }
      pools++;
      total += p->capacity;
      // Adds the largest free block of each pool, not all its free bytes: free blocks of 1024 and
      // 4096 bytes count as 4096.
      free_total += b->largest;
    }
  }
  DebugPrint("%s: number %d total %ld free %ld\n", fn, pools, total, free_total);
}

static void display_date(uint32_t t, char *buf, size_t size) {
  time_t tt = t;
  struct tm tm;
  // strftime returns 0 when the text does not fit and leaves the buffer undefined, so both
  // failures end in the fixed text.
  if (localtime_r(&tt, &tm) == nullptr || strftime(buf, size, "%B %d, %Y %I:%M:%S %p", &tm) == 0)
    std::snprintf(buf, size, "[unknown]");
}

// Query items end at the first '&', CR or LF.
static const char *query_value(const char *query, const char *name) {
  size_t n = std::strlen(name);
  for (const char *item = query; item != nullptr && *item != '\0';) {
    if (OSStrnicmp(item, name, static_cast<int>(n)) == 0) return item + n;
    item = std::strpbrk(item, "&\r\n");
    if (item != nullptr) item++;
  }
  return nullptr;
}

// Steps from block to block by size instead of following links, so used and free blocks come out
// together in address order.
static void write_blocks(void *request, WBSOPrintFn print, PoolHeader *p) {
  for (uint64_t off = FIRST_BLOCK_OFFSET; block_exists(p, off);) {
    PoolBlock *k = block_at(p, static_cast<uint32_t>(off));
    char when[64] = "[unknown]";
    // A time of 0 means none was recorded, and would otherwise print as a date around 1970.
    if (k->time != 0) display_date(k->time, when, sizeof when);
    if (tagged(k->tag, "used"))
      print(
          request,
          "      %4.4s <a href='dbgdump.htm?Address=%016lX&Size=%d'   title='Block = %016lX Data = "
          "%016lX'>%5d</a> bytes <b>%12s#%-5d</b> %s\r\n",
          k->tag, addr(k + 1), static_cast<int>(k->size), addr(k), addr(k + 1),
          static_cast<int>(k->size), source_or_unknown(k->source), k->line, when);
    else
      print(request,
            "      <b>%4.4s</b> <b title='Block = %016lX Data = %016lX'>%5d</b> bytes "
            "<b>%12s#%-5d</b> %s\r\n",
            k->tag, addr(k), addr(k + 1), static_cast<int>(k->size), source_or_unknown(k->source),
            k->line, when);
    // The sum is kept in 64 bits so that it cannot wrap before block_exists tests it against the
    // pool.
    off += HEADER + static_cast<uint64_t>(k->size);
  }
}

void WriteDebugPoolInformation(void *request, const char *query, WBSOPrintFn print) {
  long selected_root = -1;
  unsigned long selected_pool = 0;
  if (query != nullptr) {
    if (const char *v = query_value(query, "Root="))
      selected_root = std::strtol(v, nullptr, 10) + 1;
    if (const char *v = query_value(query, "Pool=")) selected_pool = std::strtoul(v, nullptr, 16);
  }
  long total = 0, free_total = 0;
  for (uint32_t r = 1; r < POOL_ROOTS; r++) {
    if (roots()[r].head == nullptr) continue;
    bool show = selected_root < 0 || selected_root == static_cast<long>(r);
    if (show) print(request, "Memory Root %d\r\n", static_cast<int>(r));
    int index = 0;
    // The index advances for pools that are filtered out too, so a pool keeps its number whatever
    // the selection.
    for (PoolHeader *p = roots()[r].head; p != nullptr; p = p->next, index++) {
      BaseHeader *b = base_of(p);
      // Summed before the filters, so choosing one pool leaves the totals complete.
      total += p->capacity;
      free_total += b->largest;
      if (!show || (selected_pool != 0 && selected_pool != addr(p))) continue;
      char when[64];
      display_date(p->last_use, when, sizeof when);
      print(request,
            "\r\n  Pool[%2d] is %016lX group %016lX\r\n  Name <b>%s</b> Size <b>%5d</b> bytes\r\n  "
            "Source <b>%s#%d</b> accessed the pool on <b>%s</b>\r\n  Largest free block in pool is "
            "<b>%5d</b> bytes\r\n",
            index, addr(p), static_cast<unsigned long>(p->group), b->name,
            static_cast<int>(p->capacity), source_or_unknown(p->source), b->line, when,
            static_cast<int>(b->largest));
      write_blocks(request, print, p);
    }
  }
  if (selected_root < 0)
    print(request,
          "\r\n  Total Memory in all pools = %d\r\n  Total Free Memory in all pools = %d\r\n\n",
          static_cast<int>(total), static_cast<int>(free_total));
}

// Roots are renumbered without gaps, while pool numbers run on across roots. With two pools in
// root 1 and one in root 3, root 3 becomes MemoryRoot[1] and its pool MemoryPool[2], whose first
// argument 1 ties it to that root.
void WriteMemoryObjects(void *context, WBSOPrintFn print) {
  int i = 0, j = 0;
  for (uint32_t r = 1; r < POOL_ROOTS; r++) {
    if (roots()[r].head == nullptr) continue;
    long total = 0, free_total = 0;
    for (PoolHeader *p = roots()[r].head; p != nullptr; p = p->next, j++) {
      BaseHeader *b = base_of(p);
      print(context,
            "MemoryPool[%d] = new "
            "ObjectMemoryPool(\r\n%d,\r\n\"%016lX\",\r\n\"%016lX\",\r\n%d,\r\n%d,\r\n\"%s\");\r\n",
            j, i, addr(p), static_cast<unsigned long>(p->group), static_cast<int>(p->capacity),
            static_cast<int>(b->largest), b->name);
      total += p->capacity;
      free_total += b->largest;
    }
    // Written after the root's pools because the totals are known only then.
    print(context, "MemoryRoot[%d] = new ObjectMemoryRoot(\r\n%d,\r\n%d);\r\n", i,
          static_cast<int>(total), static_cast<int>(free_total));
    i++;
  }
  print(context, "\r\nMemoryRootCount = %d;\r\nMemoryPoolCount = %d;\r\n\r\n", i, j);
}

}  // namespace wscore
