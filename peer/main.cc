// sbxfdtnpeerd - the SNMP peer manager of the Veltra Foundation agents
//
// SYNOPSIS
//   sbxfdtnpeerd
//
// DESCRIPTION
//   Detaches into the background at once (the starting process exits 0), creates the suite's
//   message queue and serves it: agents register on mailbox 1, SETs are forwarded to them and
//   their trap mails turned into traps. Only one peer manager runs at a time.
//
// OPTIONS
//   None.
//
// FILES
//   /opt/veltra/foundation                  anchor of the message queue key
//   /opt/veltra/sbx.conf                    agents configuration file
//   /var/spool/veltra/foundation/registry   registry root, the working directory
//   /var/spool/veltra/foundation/sbxfdtnpeerd.lock   held while the peer runs
//   All below $SBX_ROOT when it is set.
//   /dev/vlthealth/vrid, /dev/vltci         the management board's devices (below $SBX_HOSTROOT)
//
// SIGNALS
//   SIGINT, SIGTERM  stop: every registered agent gets MAIL_STOP, the queue is removed.
//   SIGHUP           ignored.
//
// EXIT STATUS
//   0 from the starting process (also when the fork fails); 1 whenever the daemon ends.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "peer/loop.h"
#include "peer/start.h"
#include "peer/state.h"

int main(int argc, char **argv) {
  signal(SIGHUP, SIG_IGN);

  pid_t child = fork();
  if (child != 0) _exit(0);  // the parent, and a failed fork: no daemon
  peer::peer_state().own_pid = getpid();

  if (peer::peer_init(argc, argv) != 0) _exit(1);
  if (peer::peer_start_snmp_thread() != 0) _exit(1);
  peer::peer_mail_loop();
}
