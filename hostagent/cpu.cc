/*
 * Turns the kernel's cumulative processor counters into busy percentages averaged over several
 * windows, with one registry object per processor. do_cpu drives a round: read_proc_stat fills the
 * current snapshot, cpu_busy_percent compares it with the previous one, and cpu_values_refresh
 * feeds the result into rings stored in the object's own record. The current snapshot becomes the
 * previous one only after all processors were refreshed. The processor count is taken once and
 * sizes both snapshot arrays, so it holds until cpu_forget.
 */
#include "hostagent/cpu.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "hostagent/agent.h"
#include "hostagent/hostfile.h"
#include "hostagent/hostobj.h"
#include "hostagent/hostsys.h"
#include "runtime/paths.h"

namespace hostagent {

namespace {

constexpr int RING_STORAGE[CPU_RINGS] = {offsetof(CpuValues, ring1), offsetof(CpuValues, ring2),
                                         offsetof(CpuValues, ring3), offsetof(CpuValues, ring4)};
constexpr int RING_ROOM[CPU_RINGS] = {CPU_RING1_MAX, CPU_RING2_SIZE, CPU_RING3_SIZE,
                                      CPU_RING4_SIZE};

constexpr HostItem CPU_ITEMS[] = {
    {"vltHoCpuUtilUnitIndex", rt::ITEM_SIGNED, INT_ITEM, offsetof(CpuValues, unit_index)},
    {"vltHoCpuUtilMin", rt::ITEM_SIGNED, INT_ITEM, offsetof(CpuValues, util_min)},
    {"vltHoCpuUtilFiveMin", rt::ITEM_SIGNED, INT_ITEM, offsetof(CpuValues, util_five_min)},
    {"vltHoCpuUtilThirtyMin", rt::ITEM_SIGNED, INT_ITEM, offsetof(CpuValues, util_thirty_min)},
    {"vltHoCpuUtilHour", rt::ITEM_SIGNED, INT_ITEM, offsetof(CpuValues, util_hour)},
    {"vltHoCpuUtilHwLocation", rt::ITEM_STRING, CPU_HWLOC_SIZE, offsetof(CpuValues, hw_location)},
};

// Module state; the agent's one thread owns it.
struct CpuState {
  int count = 0;  // processors, 0 until /proc/stat was read once
  std::unique_ptr<CpuCounters[]> cur;
  std::unique_ptr<CpuCounters[]> prev;
  time_t start = 0;  // creation time of the objects
  bool created = false;
};
CpuState g_cpu;

// "cpu" at the start of a line, in any case.
bool starts_cpu(const char *line) { return strncasecmp(line, "cpu", 3) == 0; }

// A per-processor line (cpu0, cpu1 ...) rather than the machine total "cpu ".
bool is_unit_line(const char *line) {
  return starts_cpu(line) && line[3] != '\0' && !isspace(static_cast<unsigned char>(line[3]));
}

// Reads /proc/stat line by line into fn(line); false when it cannot be opened.
template <typename F>
bool for_each_stat_line(F fn) {
  return for_each_line(rt::host_path("/proc/stat").c_str(), fn);
}

}  // namespace

bool cpu_parse_counters(const char *line, CpuCounters &c) {
  if (!starts_cpu(line)) return false;
  const char *p = line + 3;
  while (*p != '\0' && !isspace(static_cast<unsigned char>(*p))) ++p;
  // All four numbers are parsed before c is touched. From "cpu0 100 5 30 800" come user 100,
  // system 30 and idle 800; the 5 is read only to reach the next field.
  unsigned long long v[4];
  for (auto &x : v) {
    char *end;
    errno = 0;
    x = strtoull(p, &end, 10);
    if (end == p || errno != 0) return false;
    p = end;
  }
  // Kernel counters are 64-bit; kept modulo 2^32, their differences stay right.
  c.user = static_cast<uint32_t>(v[0]);
  c.system = static_cast<uint32_t>(v[2]);
  c.idle = static_cast<uint32_t>(v[3]);
  c.nice = 0;  // nice time counts neither as busy nor as idle
  return true;
}

int cpu_busy_percent(const CpuCounters &cur, const CpuCounters &prev) {
  // Unsigned subtraction handles a wrap: idle going from 4294967290 to 5 gives 11. With
  // differences of 50 user, 10 system and 120 idle the total is 180 and the result 33.
  uint32_t d_idle = cur.idle - prev.idle;
  uint32_t d_nice = cur.nice - prev.nice;
  uint64_t total = uint64_t{d_idle} + uint32_t(cur.user - prev.user) +
                   uint32_t(cur.system - prev.system) + d_nice;
  if (total == 0) return 0;
  double busy = 100.0 * static_cast<double>(total - d_idle - d_nice) / static_cast<double>(total);
  return static_cast<int>(busy + 0.5);
}

void cpu_values_init(CpuValues &v, int n, unsigned poll_interval) {
  std::memset(&v, 0, sizeof v);
  v.unit_index.set(n);
  v.util_min.set(-1);
  v.util_five_min.set(-1);
  v.util_thirty_min.set(-1);
  v.util_hour.set(-1);
  // A poll every 10 seconds gives 6 samples and every 7 seconds 8; above 60 seconds the division
  // yields 0, raised to 1 below. An interval of 0 is caught first to avoid dividing by it.
  unsigned ring1 = poll_interval == 0 ? CPU_RING1_MAX : CPU_RING1_MAX / poll_interval;
  if (ring1 == 0) ring1 = 1;
  for (int r = 0; r < CPU_RINGS; ++r) {
    v.ring[r].size.set(r == 0 ? static_cast<int32_t>(ring1) : RING_ROOM[r]);
    v.ring[r].storage.set(RING_STORAGE[r]);
  }
}

int cpu_average_push(int r, int32_t sample, rt::le_i32 *out, CpuValues &v) {
  if (r < 1 || r > CPU_RINGS) return -1;
  CpuRingDesc &d = v.ring[r - 1];
  int32_t size = d.size.get();
  int32_t next = d.next.get();
  uint32_t storage = d.storage.get();
  // The descriptor lives in a record that also travels through files: check it before use.
  if (size < 1 || next < 0 || next >= size ||
      storage + uint64_t(size) * sizeof(rt::le_i32) > sizeof(CpuValues) ||
      storage < offsetof(CpuValues, ring1))
    return -1;
  auto *bytes = reinterpret_cast<unsigned char *>(&v);
  auto *samples = reinterpret_cast<rt::le_i32 *>(bytes + storage);
  samples[next].set(sample);
  int32_t pushes = d.pushes.get();
  if (pushes < INT32_MAX) ++pushes;
  d.pushes.set(pushes);
  // Slots fill from 0 upward, so before the first wrap only the first n hold samples; later n
  // stays at size. Samples 10 and 11 average 10.5, stored as 11.
  int32_t n = pushes < size ? pushes : size;
  int64_t sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += samples[i].get();
  out->set(static_cast<int32_t>(std::floor(static_cast<double>(sum) / n + 0.5)));
  d.next.set(next == size - 1 ? 0 : next + 1);
  return 0;
}

void cpu_values_refresh(CpuValues &v, int busy, long elapsed) {
  // Taken before the push, which moves next on. With 6 slots the pushes numbered 1, 7 and 13 see 0
  // here, so the longer rings get one sample per turn.
  int32_t wrote = v.ring[0].next.get();
  if (cpu_average_push(1, busy, &v.util_min, v) != 0) return;
  // Once per turn of ring 1 (when it wrote its first slot) the minute figure feeds the longer
  // rings; a one-slot ring turns at every push.
  if (wrote != 0) return;
  int32_t minute = v.util_min.get();
  (void)cpu_average_push(2, minute, &v.util_five_min, v);
  (void)cpu_average_push(3, minute, &v.util_thirty_min, v);
  (void)cpu_average_push(4, minute, &v.util_hour, v);
  // The pushes above overwrote the figures, so -1 is put back while the window is still short; the
  // samples themselves stay in the rings.
  if (elapsed <= CPU_FIVE_MIN_AFTER) v.util_five_min.set(-1);
  if (elapsed <= CPU_THIRTY_MIN_AFTER) v.util_thirty_min.set(-1);
  if (elapsed <= CPU_HOUR_AFTER) v.util_hour.set(-1);
}

int read_proc_stat() {
  if (g_cpu.count == 0) {
    int units = 0;
    bool opened = for_each_stat_line([&](const char *line) {
      if (is_unit_line(line)) ++units;
      return true;
    });
    // A failure to open is no error: the count stays 0, do_cpu creates nothing, and a later poll
    // tries again.
    if (!opened) return 0;
    g_cpu.count = units == 0 ? 1 : units;
  }
  if (g_cpu.count == 0) return 0;  // not counted yet: nothing to read into
  if (!g_cpu.cur) {
    g_cpu.cur.reset(new (std::nothrow) CpuCounters[g_cpu.count]());
    g_cpu.prev.reset(new (std::nothrow) CpuCounters[g_cpu.count]());
    // Both arrays are kept or neither, because the test above looks only at cur.
    if (!g_cpu.cur || !g_cpu.prev) {
      g_cpu.cur.reset();
      g_cpu.prev.reset();
      return -1;
    }
  }
  int taken = 0;
  (void)for_each_stat_line([&](const char *line) {
    // With one processor the first line starting with "cpu" is enough, be it the total or cpu0;
    // with more, the total is skipped so that each slot belongs to one processor line.
    bool take = g_cpu.count == 1 ? starts_cpu(line) : is_unit_line(line);
    if (take) (void)cpu_parse_counters(line, g_cpu.cur[taken++]);
    // Stopping at count keeps taken inside the array if more processor lines appear later.
    return taken < g_cpu.count;
  });
  return 0;
}

rt::obj_header *cpu_create_obj(int n) {
  char name[32];
  if (snprintf(name, sizeof name, "cpu.%d", n) >= int(sizeof name)) return nullptr;
  rt::obj_header *obj =
      host_create_obj(name, true, sizeof(CpuValues), CPU_ITEMS, std::size(CPU_ITEMS));
  if (obj == nullptr) return nullptr;
  CpuValues v;
  cpu_values_init(v, n, agent_poll_interval());
  memcpy(rt::obj_values(obj), &v, sizeof v);
  return obj;
}

int do_cpu(bool create) {
  if (read_proc_stat() != 0) return -1;
  // agent_poll passes false, so the second test creates the objects when /proc/stat could not be
  // opened at the start.
  if ((create || !g_cpu.created) && g_cpu.count > 0) {
    g_cpu.start = hostsys().now();
    for (int n = 0; n < g_cpu.count; ++n) {
      rt::obj_header *obj = cpu_create_obj(n);
      if (obj == nullptr || rt::log_data(obj) != 0) return -1;
    }
    g_cpu.created = true;
  }
  long elapsed = static_cast<long>(hostsys().now() - g_cpu.start);
  for (int i = 0; i < g_cpu.count; ++i) {
    // On the first round prev is all zero, so the figure covers everything the counters hold so
    // far.
    int busy = cpu_busy_percent(g_cpu.cur[i], g_cpu.prev[i]);
    char reg_name[40];
    snprintf(reg_name, sizeof reg_name, "%s/cpu.%d", HOST_GROUP, i);
    rt::obj_header *obj = host_find_obj(reg_name);
    if (obj == nullptr) return -1;
    CpuValues v;
    memcpy(&v, rt::obj_values(obj), sizeof v);
    cpu_values_refresh(v, busy, elapsed);
    memcpy(rt::obj_values(obj), &v, sizeof v);
    (void)rt::log_data(obj);  // a failed write is logged; the next poll writes again
  }
  for (int i = 0; i < g_cpu.count; ++i) g_cpu.prev[i] = g_cpu.cur[i];
  return 0;
}

int cpu_count() { return g_cpu.count; }

const CpuCounters *cpu_current() { return g_cpu.cur.get(); }

// Frees both snapshot arrays and sets the count to 0, so the next read counts the processors
// again.
void cpu_forget() { g_cpu = CpuState{}; }

}  // namespace hostagent
