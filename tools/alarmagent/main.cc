// sbxalarmagent - the agent that owns the threshold group's registry objects (MIB group 10)
//
// SYNOPSIS
//   sbxalarmagent [-p seconds]
//
// DESCRIPTION
//   An agent on the agent framework that keeps the maker's alarm table: threshold/misc (the
//   group's revision, condition, poll frequency and vltMeAlarmNextIndex) and one object
//   threshold/entry.N per row with its thirteen columns. The row at vltMeAlarmNextIndex is
//   always present as a blank (status 4), so that a manager creates a row by setting its
//   vltMeAlarmStatus to 2 through the peer manager; the row's columns are then written, status
//   1 makes it valid, 5 puts it under modification, 4 deletes it. Every SET is checked for its
//   type and range on both passes; a refused SET changes nothing. The rows and the next index
//   are kept in a state file and come back at the next start. The agent samples nothing: the
//   rows' vltMeAlarmValue stays 0.
//
// OPTIONS
//   -p seconds  poll interval (0 becomes 1, at most 3600)
//
// FILES
//   $SBX_ROOT/var/spool/veltra/foundation/registry/threshold/, emptied at start, removed at exit.
//   $SBX_ROOT/var/spool/veltra/foundation/registry/vltmealarms.dat, the rows (mode 0600).
//
// SIGNALS
//   SIGINT, SIGTERM: clean up, send MAIL_DISCONNECT, exit.
//
// EXIT STATUS
//   0 always: the parent exits 0 after the fork, the daemon after its clean-up.
#include "runtime/framework.h"
#include "tools/alarmagent/alarms.h"

int main(int argc, char **argv) {
  static const rt::agent_hooks hooks = {alarmagent::alarms_init, alarmagent::alarms_poll,
                                        alarmagent::alarms_cleanup, alarmagent::alarms_objects()};
  return rt::agent_main(argc, argv, hooks);
}
