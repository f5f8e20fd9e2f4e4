// The master-agent watchdog (-z): every 30 minutes it reads the virtual size of snmpd and
// restarts snmpd through its init script when the size has more than doubled since the baseline.
#pragma once

namespace hostagent {

// The shell lines of the check and the restart; the init script is that of the distributions the
// suite was made for.
inline constexpr const char *WATCHDOG_SIZE_CMD =
    "SNMPDPID=`/sbin/pidof snmpd`; [ ! -z \"$SNMPDPID\" ] && ps -o vsz $SNMPDPID | grep -v SZ "
    "| sort -u";
inline constexpr const char *WATCHDOG_RESTART_CMD =
    "[ -f /etc/rc.d/init.d/snmpd ] && /etc/rc.d/init.d/snmpd restart";

// Switches the watchdog on (it starts off) and forgets the last check and the baseline.
void watchdog_enable(bool on);

// One check when enabled and at least 1800 seconds after the last one; the first check takes
// the baseline. Returns 0.
int snmpd_watchdog();

}  // namespace hostagent
