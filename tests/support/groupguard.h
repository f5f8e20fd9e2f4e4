// Process groups of the children a test starts, killed when the test process ends in any way.
//
// A fixture's destructor stops what it started, but a test that crashes runs no destructor, and
// the daemons it started (snmpd, our own) would live on. A guard process, started with the
// first group, holds one end of a socket; when the test process is gone, however it ended, the
// guard reads the end of the socket and kills every group still registered with SIGKILL.
#pragma once

#include <sys/types.h>

namespace sbxtest {

// Registers the group pgid (a child made its own group leader). Best effort: without a guard
// the group is only cleaned up by its fixture.
void guard_group(pid_t pgid);

// Forgets the groups that have no process left, so that a reused number is never killed.
void release_empty_groups();

// The guard's pid (not one of the test's children as far as the fixtures care), or -1.
pid_t guard_pid();

}  // namespace sbxtest
