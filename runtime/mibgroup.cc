// The maker's MIB groups served by the suite, under the enterprise arc 1.3.6.1.4.1.94761.
#include <iterator>

#include "runtime/lib.h"

namespace rt {

namespace {

struct MibGroup {
  int group;
  int rev_major;
  int rev_minor;
  int condition;
};

// Sorted by group; get_next_mib_group relies on the order.
constexpr MibGroup MIB_GROUPS[] = {
    {10, 1, 3, 1},   // thresholds
    {11, 1, 18, 1},  // host
    {21, 1, 0, 1},   // appliance
};

const MibGroup *find_group(int group) {
  for (const MibGroup &g : MIB_GROUPS)
    if (g.group == group) return &g;
  return nullptr;
}

}  // namespace

int get_mib_rev_major(int group) {
  const MibGroup *g = find_group(group);
  return g ? g->rev_major : -1;
}

int get_mib_rev_minor(int group) {
  const MibGroup *g = find_group(group);
  return g ? g->rev_minor : -1;
}

int get_mib_condition(int group) {
  const MibGroup *g = find_group(group);
  return g ? g->condition : -1;
}

int get_min_mib_group() { return MIB_GROUPS[0].group; }

int get_max_mib_group() { return MIB_GROUPS[std::size(MIB_GROUPS) - 1].group; }

int get_next_mib_group(int n) {
  for (const MibGroup &g : MIB_GROUPS)
    if (g.group > n) return g.group;
  return -1;
}

}  // namespace rt
