// CPU use: one registry object host/cpu.N per processor with its busy percentage averaged over
// about 1, 5, 30 and 60 minutes.
//
// The averages come from a cascade of four rings kept in the object's own value area after the
// items; the file carries them too and readers ignore them. A ring descriptor keeps the value-area
// offset of its storage, never an address, so the record means the same in every copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "runtime/le.h"
#include "runtime/obj.h"

namespace hostagent {

inline constexpr int CPU_RINGS = 4;
inline constexpr int CPU_RING1_MAX = 60;  // room of ring 1; 60 / poll interval are used
inline constexpr int CPU_RING2_SIZE = 5;
inline constexpr int CPU_RING3_SIZE = 30;
inline constexpr int CPU_RING4_SIZE = 60;
inline constexpr int CPU_HWLOC_SIZE = 256;

// Seconds after creation before the 5-, 30- and 60-minute figures are shown.
inline constexpr long CPU_FIVE_MIN_AFTER = 299;
inline constexpr long CPU_THIRTY_MIN_AFTER = 1799;
inline constexpr long CPU_HOUR_AFTER = 3599;

struct CpuRingDesc {
  rt::le_i32 next;     // next write position
  rt::le_i32 size;     // samples the ring holds
  rt::le_i32 pushes;   // samples pushed so far
  rt::le_u32 storage;  // value-area offset of the ring's samples
};
static_assert(sizeof(CpuRingDesc) == 16);
static_assert(offsetof(CpuRingDesc, next) == 0 && offsetof(CpuRingDesc, size) == 4);
static_assert(offsetof(CpuRingDesc, pushes) == 8 && offsetof(CpuRingDesc, storage) == 12);
static_assert(std::is_trivially_copyable_v<CpuRingDesc>);

// The value area of host/cpu.N: six items, then the averaging state.
struct CpuValues {
  rt::le_i32 unit_index;             // vltHoCpuUtilUnitIndex
  rt::le_i32 util_min;               // vltHoCpuUtilMin
  rt::le_i32 util_five_min;          // vltHoCpuUtilFiveMin
  rt::le_i32 util_thirty_min;        // vltHoCpuUtilThirtyMin
  rt::le_i32 util_hour;              // vltHoCpuUtilHour
  char hw_location[CPU_HWLOC_SIZE];  // vltHoCpuUtilHwLocation
  unsigned char reserved[16];        // ring descriptors are numbered from 1
  CpuRingDesc ring[CPU_RINGS];       // ring r at ring[r - 1]
  rt::le_i32 ring1[CPU_RING1_MAX];
  rt::le_i32 ring2[CPU_RING2_SIZE];
  rt::le_i32 ring3[CPU_RING3_SIZE];
  rt::le_i32 ring4[CPU_RING4_SIZE];
};
static_assert(sizeof(CpuValues) == 976);
static_assert(offsetof(CpuValues, util_min) == 4 && offsetof(CpuValues, util_five_min) == 8);
static_assert(offsetof(CpuValues, util_thirty_min) == 12 && offsetof(CpuValues, util_hour) == 16);
static_assert(offsetof(CpuValues, hw_location) == 20 && offsetof(CpuValues, reserved) == 276);
static_assert(offsetof(CpuValues, ring) == 292 && offsetof(CpuValues, ring1) == 356);
static_assert(offsetof(CpuValues, ring2) == 596 && offsetof(CpuValues, ring3) == 616);
static_assert(offsetof(CpuValues, ring4) == 736);
static_assert(std::is_trivially_copyable_v<CpuValues>);

// Cumulative counters of one processor, in clock ticks, kept modulo 2^32.
struct CpuCounters {
  uint32_t idle = 0;
  uint32_t user = 0;
  uint32_t system = 0;
  uint32_t nice = 0;
};

// Parses a /proc/stat line "cpuX user nice system idle ..." into c, the nice counter set to 0
// (nice time counts neither as busy nor as idle). False, c unchanged, when the line does not
// start with "cpu" or a number is missing.
bool cpu_parse_counters(const char *line, CpuCounters &c);

// Busy percentage between two snapshots: 0 when no tick passed, else the rounded share of the
// ticks that were neither idle nor nice. Differences are taken modulo 2^32, so a counter that
// wrapped between the snapshots still counts right.
int cpu_busy_percent(const CpuCounters &cur, const CpuCounters &prev);

// Sets up the items and rings of a fresh value area for processor n; ring 1 holds
// 60 / poll_interval samples (at least one).
void cpu_values_init(CpuValues &v, int n, unsigned poll_interval);

// Pushes one sample into ring r (1 to 4) of the value area and stores the ring's mean, rounded
// halves upward, into *out. 0, or -1 for a ring number or descriptor out of range.
int cpu_average_push(int r, int32_t sample, rt::le_i32 *out, CpuValues &v);

// One refresh of a value area with a new busy sample, `elapsed` seconds after creation: ring 1
// takes the sample; at every turn of ring 1 its mean feeds rings 2 to 4, whose figures stay -1
// until their window has passed.
void cpu_values_refresh(CpuValues &v, int busy, long elapsed);

// Creates host/cpu.N in the object list with its rings sized for the current poll interval;
// null on failure.
rt::obj_header *cpu_create_obj(int n);

// Keeps host/cpu.N current: with `create` set the objects are made first (start-up); then every
// processor is refreshed from /proc/stat. 0, or -1 (allocation, creation or a missing object).
[[nodiscard]] int do_cpu(bool create);

// The processor count (after the first read of /proc/stat) and each processor's counters as last
// read; for the module's tests.
int cpu_count();
[[nodiscard]] int read_proc_stat();
const CpuCounters *cpu_current();

// Drops the module's state (counters, count, creation time); the objects belong to the list.
void cpu_forget();

}  // namespace hostagent
