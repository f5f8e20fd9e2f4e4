// sbxalarmagent - a stand-in agent that owns the threshold group's registry objects, for tests
//
// SYNOPSIS
//   sbxalarmagent [-p seconds]
//
// DESCRIPTION
//   Nothing of the suite writes the files of MIB group 10; this agent, built on the agent
//   framework, writes threshold/misc and the alarm rows threshold/entry.1 and threshold/entry.3
//   so that GET, GETNEXT and SET of that group can be tried end to end. Its settable items
//   accept any value of their type.
//
// OPTIONS
//   -p seconds  poll interval (0 becomes 1)
//
// FILES
//   $SBX_ROOT/var/spool/veltra/foundation/registry/threshold/, removed at exit.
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
