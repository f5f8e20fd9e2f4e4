/*
 * Checks the lookup of revision and condition by MIB group number, and the walk over the sparse
 * set 10, 11 and 21.
 */
#include <gtest/gtest.h>

#include "runtime/lib.h"

namespace {

// A number that is no group gives -1 from all three lookups.
TEST(MibGroups, RevisionsAndConditionOfEachGroup) {
  struct Row {
    int group, major, minor, condition;
  } rows[] = {{10, 1, 3, 1}, {11, 1, 18, 1}, {21, 1, 0, 1}, {12, -1, -1, -1}, {0, -1, -1, -1}};
  for (const Row &r : rows) {
    EXPECT_EQ(rt::get_mib_rev_major(r.group), r.major) << r.group;
    EXPECT_EQ(rt::get_mib_rev_minor(r.group), r.minor) << r.group;
    EXPECT_EQ(rt::get_mib_condition(r.group), r.condition) << r.group;
  }
}

// The next group is the smallest one above the given number, which need not be a group itself: 15
// leads to 21. From 21 on, -1 ends the walk.
TEST(MibGroups, WalkFromMinToMax) {
  EXPECT_EQ(rt::get_min_mib_group(), 10);
  EXPECT_EQ(rt::get_max_mib_group(), 21);
  struct Step {
    int from, next;
  } steps[] = {{-5, 10}, {9, 10}, {10, 11}, {11, 21}, {15, 21}, {21, -1}, {100, -1}};
  for (const Step &s : steps) EXPECT_EQ(rt::get_next_mib_group(s.from), s.next) << s.from;
}

}  // namespace
