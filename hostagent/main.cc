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
//   $SBX_ROOT/var/spool/veltra/foundation/registry/host/: memory, cpu.N, filesys.N, info, misc,
//   swver.N, appliance; emptied at start, removed at exit. vlthosystemrole.dat,
//   vlthosystemroledetail.dat and vlthoguid.dat at the registry root: the settable role, its
//   detail and the GUID, kept across restarts. $SBX_ROOT/etc/vominfo.cfg: the appliance
//   description. $SBX_HOSTROOT/proc/stat, /proc/meminfo, /etc/mtab: the facts; /proc/devices,
//   /proc/scsi/vltfcTS, /proc/net/PRO_LAN_Adapters/eth*.info, /sbin/lsmod and the device nodes
//   /dev/vlthealth/vrom, /dev/ida/c0d0, /dev/vltsa/c0d0, /dev/sd[a-z]: the software versions,
//   with the installed packages from `rpm -qai` found along $PATH.
//   snmpd.conf along $SNMPCONFPATH: the local community.
//   $SBX_ROOT/var/spool/veltra/foundation/sbxhostd.lock: held while the agent runs; a second
//   sbxhostd on the same root logs "another host agent holds" and exits 1, touching nothing.
//
// ENVIRONMENT
//   SBX_SNMP_PEER: the master agent asked for the MIB status array (default 127.0.0.1).
//   SBX_TELNET_PORT: the port of the telnet check (default: the "telnet" service's).
//
// SIGNALS
//   SIGINT, SIGTERM: delete the objects and their files, send MAIL_DISCONNECT, exit; at any
//   moment, also during the start delay and the first scan.
//   SIGALRM: the poll alarm.
//
// EXIT STATUS
//   1 when another host agent runs on the root (no daemon is started). Otherwise 0: the parent
//   exits 0 after the fork; the daemon exits 0 after its clean-up, also when its start or a poll
//   failed.
#include "hostagent/agent.h"
#include "runtime/framework.h"
#include "runtime/runlock.h"

int main(int argc, char **argv) {
  // One host agent per suite root: a second one would empty the first one's host group and
  // delete it again when it stops. Taken before the fork, so that the start itself fails.
  if (rt::take_run_lock("sbxhostd.lock", "sbxhostd", "host agent") != rt::RunLock::TAKEN) return 1;
  return rt::agent_main(argc, argv, hostagent::host_hooks());
}
