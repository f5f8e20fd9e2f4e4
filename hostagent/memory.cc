/*
 * Turns the text of /proc/meminfo into four megabyte figures in a listed object. The first
 * successful poll creates the object and later ones find it by name; each copies the value area
 * into a local struct, lets the line parser overwrite the figures it recognises, and copies the
 * struct back before the object is written. Since parsing starts from the stored figures, an
 * absent or refused line leaves the earlier figure standing.
 */
#include "hostagent/memory.h"

#include <strings.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "hostagent/hostfile.h"
#include "hostagent/hostobj.h"
#include "runtime/log.h"
#include "runtime/paths.h"

namespace hostagent {

namespace {

constexpr int MESSAGE_BUDGET = 6;
constexpr const char *MEMORY_NAME = "memory";
constexpr const char *MEMORY_REG_NAME = "host/memory";

constexpr HostItem MEMORY_ITEMS[] = {
    {"vltHoPhysicalMemorySize", rt::ITEM_SIGNED, INT_ITEM, offsetof(MemoryValues, phys_size)},
    {"vltHoPhysicalMemoryFree", rt::ITEM_SIGNED, INT_ITEM, offsetof(MemoryValues, phys_free)},
    {"vltHoPagingMemorySize", rt::ITEM_SIGNED, INT_ITEM, offsetof(MemoryValues, paging_size)},
    {"vltHoPagingMemoryFree", rt::ITEM_SIGNED, INT_ITEM, offsetof(MemoryValues, paging_free)},
};

// One field of the report: its prefix, where its number starts and the item it fills.
struct MemField {
  const char *prefix;
  size_t number_at;  // the number starts at this 0-based column
  rt::le_i32 MemoryValues::*item;
};

// number_at is the prefix length plus one for the colon: "MemTotal" has 8 characters, so its
// number starts at column 9, and strtoull skips the blanks there.
constexpr MemField FIELDS[] = {
    {"MemTotal", 9, &MemoryValues::phys_size},
    {"MemFree", 8, &MemoryValues::phys_free},
    {"SwapTotal", 10, &MemoryValues::paging_size},
    {"SwapFree", 9, &MemoryValues::paging_free},
};
constexpr int FIELD_COUNT = sizeof FIELDS / sizeof FIELDS[0];

// Module state; the agent's one thread owns it.
struct MemoryState {
  // One value per row of FIELDS, by the same index; a row added there without a value here would
  // start at 0 and never log.
  int budget[FIELD_COUNT] = {MESSAGE_BUDGET, MESSAGE_BUDGET, MESSAGE_BUDGET, MESSAGE_BUDGET};
  bool created = false;
};
MemoryState g_mem;

}  // namespace

void memory_parse_line(const char *line, MemoryValues &v) {
  size_t len = strlen(line);
  for (int i = 0; i < FIELD_COUNT; ++i) {
    const MemField &f = FIELDS[i];
    size_t plen = strlen(f.prefix);
    // The length test keeps the start of the number within the string: a bare "MemFree" has length
    // 7, below 8, and is skipped.
    if (strncasecmp(line, f.prefix, plen) != 0 || len < f.number_at) continue;
    errno = 0;
    char *end;
    unsigned long long kb = strtoull(line + f.number_at, &end, 10);
    if (end == line + f.number_at) return;  // no number: nothing was read
    // 16384000 kB gives 16000 and fits; the test is on the quotient, as that is what the signed
    // 32-bit item holds.
    bool too_large = errno == ERANGE || kb / 1024 > uint64_t{INT32_MAX};
    if (!too_large) {
      (v.*f.item).set(static_cast<int32_t>(kb / 1024));
    } else if (g_mem.budget[i] > 0) {
      --g_mem.budget[i];
      rt::agentlog_printf("do_memory: %s too large for unsigned long\n", f.prefix);
    }
    return;
  }
}

rt::obj_header *memory_create() {
  rt::obj_header *obj = host_create_obj(MEMORY_NAME, false, sizeof(MemoryValues), MEMORY_ITEMS,
                                        std::size(MEMORY_ITEMS));
  if (obj == nullptr) return nullptr;
  MemoryValues v;
  v.phys_size.set(-1);
  v.phys_free.set(-1);
  v.paging_size.set(-1);
  v.paging_free.set(-1);
  memcpy(rt::obj_values(obj), &v, sizeof v);
  return obj;
}

int do_memory() {
  rt::obj_header *obj = nullptr;
  if (!g_mem.created) {
    obj = memory_create();
    // Set only on success, so a failed creation is tried again at the next poll.
    g_mem.created = obj != nullptr;
  } else {
    obj = host_find_obj(MEMORY_REG_NAME);
  }
  if (obj == nullptr) return -1;

  MemoryValues v;
  memcpy(&v, rt::obj_values(obj), sizeof v);
  bool opened = for_each_line(rt::host_path("/proc/meminfo").c_str(), [&](const char *line) {
    memory_parse_line(line, v);
    return true;
  });
  if (!opened) return 0;  // no report: the values keep their last state
  memcpy(rt::obj_values(obj), &v, sizeof v);
  return rt::log_data(obj);
}

void memory_forget() { g_mem = MemoryState{}; }

}  // namespace hostagent
