// sbxhostd - the host agent: operating-system facts as registry objects
//
// SYNOPSIS
//   sbxhostd [-p seconds] [-s OK|NOT_OK] [-t OK|NOT_OK] [-i] [-z] [-h]
//   At least one argument is required.
//
// OPTIONS
//   -p seconds  poll interval: more than 60 becomes 60, 0 (or no number) 1; a negative number
//               refuses the start. Default 30.
//   -s OK|NOT_OK  enable or disable SETs.
//   -t OK|NOT_OK  enable or disable traps.
//   -i          ignore the peer manager's stop mail (the host agent always does).
//   -z          watch the master agent's size and restart it when it has more than doubled.
//   -h          print the usage and refuse to start.
//
// FILES
//   $SBX_ROOT/var/spool/veltra/foundation/registry/host/: memory, cpu.N, filesys.N; emptied at
//   start, removed at exit. $SBX_HOSTROOT/proc/stat, /proc/meminfo, /etc/mtab: the facts.
//   snmpd.conf along $SNMPCONFPATH: the local community.
//
// SIGNALS
//   SIGINT, SIGTERM: delete the objects and their files, send MAIL_DISCONNECT, exit.
//   SIGALRM: the poll alarm.
//
// EXIT STATUS
//   0 always: the parent exits 0 after the fork; the daemon exits 0 after its clean-up, also
//   when its start or a poll failed.
#include "hostagent/agent.h"
#include "runtime/framework.h"

int main(int argc, char **argv) { return rt::agent_main(argc, argv, hostagent::host_hooks()); }
