// sbxdemoagent - a small agent on the agent framework, for tests
//
// SYNOPSIS
//   sbxdemoagent [-p seconds] [-i] [-q] [-t count] [-f poll]
//
// OPTIONS
//   -p seconds  poll interval (0 becomes 1)
//   -i          ignore the peer manager's stop mail (the registration is dropped either way)
//   -q          start with traps disabled
//   -t count    raise one trap (20002) on each of the first count polls
//   -f poll     fail that poll, which ends the agent
//   An unknown option refuses the start.
//
// FILES
//   $SBX_ROOT/var/spool/veltra/foundation/registry/demo/scalar and demo/row.1, removed at exit.
//
// SIGNALS
//   SIGINT, SIGTERM: clean up, send MAIL_DISCONNECT, exit.
//
// EXIT STATUS
//   0 always: the parent exits 0 after the fork, the daemon after its clean-up.
#include "runtime/framework.h"
#include "tools/demoagent/demo.h"

int main(int argc, char **argv) {
  static const rt::agent_hooks hooks = {demoagent::demo_init, demoagent::demo_poll,
                                        demoagent::demo_cleanup, demoagent::demo_objects()};
  return rt::agent_main(argc, argv, hooks);
}
