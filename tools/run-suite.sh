#!/usr/bin/env bash
# Starts the suite under a private root (./run) with its own snmpd on loopback.
# Usage: tools/run-suite.sh [build-dir]
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/$build/bin"
export SBX_ROOT="$top/run/root"
mkdir -p "$SBX_ROOT"
echo "suite root: $SBX_ROOT"

# The master agent: a private snmpd on loopback whose snmpd.conf has a community line the suite
# accepts (Debian's stock file has only "rocommunity public default -V systemonly", which it
# ignores). The daemons read the same file through SNMPCONFPATH and reach it through SBX_SNMP_PEER.
snmp="$top/run/snmp"
port=${SBX_SNMP_PORT:-16100}
mkdir -p "$snmp/persist"
cat >"$snmp/snmpd.conf" <<EOF
rocommunity ${SBX_RUN_COMMUNITY:-sbxlocal} 127.0.0.1
sysName sbx-run
agentXSocket $snmp/agentx
EOF
if [ -s "$snmp/snmpd.pid" ] && kill -0 "$(cat "$snmp/snmpd.pid")" 2>/dev/null; then
  kill "$(cat "$snmp/snmpd.pid")"
  sleep 1
fi
MIBS= SNMP_PERSISTENT_DIR="$snmp/persist" /usr/sbin/snmpd -Lf "$snmp/snmpd.log" -C -c "$snmp/snmpd.conf" \
  -p "$snmp/snmpd.pid" "udp:127.0.0.1:$port"
export SNMPCONFPATH="$snmp" SBX_SNMP_PEER="127.0.0.1:$port"
echo "snmpd on $SBX_SNMP_PEER (pid file $snmp/snmpd.pid, log $snmp/snmpd.log)"

for d in sbxfdtnpeerd sbxhostd sbxwebd; do
  if [ -x "$bin/$d" ]; then echo "found $d"; else echo "not built yet: $d"; fi
done
# Until the web agent exists, the web server library runs in its test host on port 2301.
if [ ! -x "$bin/sbxwebd" ] && [ -x "$bin/wbso_testhost" ]; then
  pidfile="$top/run/wbso_testhost.pid"
  if [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; then
    echo "wbso_testhost already runs (pid $(cat "$pidfile"))"
  else
    "$bin/wbso_testhost" -d '<i>' > "$top/run/wbso_testhost.out" 2>&1 &
    echo $! > "$pidfile"
    echo "wbso_testhost started (pid $!); try http://127.0.0.1:2301/echo/hello; stop: kill \$(cat $pidfile)"
  fi
fi
