#!/usr/bin/env bash
# Starts the suite under a private root (./run): snmpd on a free loopback port with the router
# module, the peer manager, the host agent and the web agent (on TCP port 2301, or the first
# free port above it). Once the host agent's objects are served, prints the snmpwalk commands
# that show them and the web addresses; Ctrl-C (or SIGTERM) stops everything this script started.
# Usage: tools/run-suite.sh [build-dir]   (relative to the source tree, or absolute)
# Settings: SBX_RUN_DIR (the run directory, default ./run), SBX_SNMP_PORT, SBX_ROUTER_BASE,
# SBX_WEB_PORT (the ports, default the first free ones), SBX_RUN_COMMUNITY.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build="$top/$build" ;; esac
# The daemons are found by their program file, which the kernel names without symbolic links.
[ -d "$build" ] || { echo "not built: $build (run make first)"; exit 1; }
build=$(cd "$build" && pwd -P)
bin="$build/bin"
module="$build/lib/sbxrouter.so"
run=${SBX_RUN_DIR:-$top/run}
mkdir -p "$run"
run=$(cd "$run" && pwd -P)
export SBX_ROOT="$run/root"
mkdir -p "$SBX_ROOT/opt/veltra" "$SBX_ROOT/opt/veltra/foundation" \
  "$SBX_ROOT/var/spool/veltra/foundation/registry"
echo "suite root: $SBX_ROOT"

for d in sbxfdtnpeerd sbxhostd sbxalarmagent sbxwebd; do
  [ -x "$bin/$d" ] || { echo "not built: $bin/$d (run make first)"; exit 1; }
done
[ -f "$module" ] || { echo "not built: $module"; exit 1; }

# The web agent's data files in its extension directory, as the build left them: the compiled
# MIB, the data groups, the component ini, the agent's templates and the server's own pages
# (with their eng/ message files). The installed vltwbsd.ini holds the first accounts'
# passwords: only its owner may read it, and a copy that is there already (perhaps with
# changed passwords) is kept.
[ -f "$build/data/VltWebMib.bin" ] || { echo "not built: $build/data/VltWebMib.bin"; exit 1; }
ext="$SBX_ROOT/opt/veltra/webagent"
mkdir -p "$ext"
(cd "$build/data" && tar cf - --exclude=./vltwbsd.ini .) | (cd "$ext" && tar xf -)
[ -f "$ext/vltwbsd.ini" ] || install -m 0600 "$top/data/vltwbsd.ini" "$ext/vltwbsd.ini"

# A UDP port on 127.0.0.1 that nothing listens on, from $1 upwards.
free_udp() {
  local p=$1
  while ss -Hlun "sport = :$p" | grep -q . || ss -Hlun "sport = :$((p + 10))" | grep -q .; do
    p=$((p + 1))
  done
  echo "$p"
}

snmp="$run/snmp"
mkdir -p "$snmp/persist"
port=${SBX_SNMP_PORT:-$(free_udp 16100)}
base=${SBX_ROUTER_BASE:-$(free_udp 25375)}
community=${SBX_RUN_COMMUNITY:-sbxlocal}
printf 'sbxXSocketBase %s\n' "$base" >"$SBX_ROOT/opt/veltra/sbx.conf"

# A TCP port on which nothing listens, from $1 upwards.
free_tcp() {
  local p=$1
  while ss -Hltn "sport = :$p" | grep -q .; do p=$((p + 1)); done
  echo "$p"
}
web_port=${SBX_WEB_PORT:-$(free_tcp 2301)}

# Our own snmpd.conf: Debian's stock file hides the enterprise subtree and has no write
# community. The daemons read the same file (SNMPCONFPATH) and reach snmpd through SBX_SNMP_PEER.
# The daemons take the first community line that fits: the read-write one comes first, so that
# the web agent's forms can set values.
cat >"$snmp/snmpd.conf" <<CONF
rwcommunity ${community}rw 127.0.0.1
rocommunity $community 127.0.0.1
sysName sbx-run
agentXSocket $snmp/agentx
dontLogTCPWrappersConnects yes
dlmod sbxrouter $module
CONF

# The daemons fork and their starters exit: a daemon is found by its program file and by our
# SBX_ROOT in its environment, so that nothing else is ever touched. find_daemons prints the
# pids of those running now.
find_daemons() {
  local exe=$1 d
  for d in /proc/[0-9]*; do
    [ "$d/exe" -ef "$exe" ] || continue
    tr '\0' '\n' <"$d/environ" 2>/dev/null | grep -qx "SBX_ROOT=$SBX_ROOT" || continue
    echo "${d#/proc/}"
  done
  return 0
}
daemon_pid() {
  local exe=$1 found
  for _ in $(seq 100); do
    found=$(find_daemons "$exe" | head -n1)
    [ -n "$found" ] && { echo "$found"; return 0; }
    sleep 0.05
  done
  echo "no $exe running; see the logs in $run" >&2
  return 1
}

# Stops what was started, the daemons a signal caught before their pid was known included.
pids=()
stop_all() {
  trap - INT TERM EXIT
  echo
  echo "stopping..."
  local d
  for d in sbxwebd sbxalarmagent sbxhostd sbxfdtnpeerd; do
    pids+=($(find_daemons "$bin/$d"))
  done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do
    # The peer withdraws its subtrees a second apart before it ends.
    for _ in $(seq 150); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$p" 2>/dev/null || true
  done
  echo "stopped"
}
# A signal ends the script once everything is stopped (a trap would return into it).
trap 'stop_all; exit 130' INT
trap 'stop_all; exit 143' TERM
trap stop_all EXIT

MIBS= SNMP_PERSISTENT_DIR="$snmp/persist" /usr/sbin/snmpd -f -Lf "$snmp/snmpd.log" -C \
  -c "$snmp/snmpd.conf" -I -smux -p "$snmp/snmpd.pid" "udp:127.0.0.1:$port" &
pids+=($!)
export SNMPCONFPATH="$snmp" SBX_SNMP_PEER="127.0.0.1:$port"
echo "snmpd on 127.0.0.1:$port (log $snmp/snmpd.log), router port base $base"

: >"$run/peer.log"
"$bin/sbxfdtnpeerd" 2>>"$run/peer.log" >>"$run/peer.log"
pids+=("$(daemon_pid "$bin/sbxfdtnpeerd")")
: >"$run/hostd.log"
"$bin/sbxhostd" -p 5 2>>"$run/hostd.log" >>"$run/hostd.log"
pids+=("$(daemon_pid "$bin/sbxhostd")")
echo "peer manager pid ${pids[1]} (log $run/peer.log), host agent pid ${pids[2]} (log $run/hostd.log)"
# The owner of the threshold group, whose alarm rows the thresholds page writes.
: >"$run/alarms.log"
"$bin/sbxalarmagent" 2>>"$run/alarms.log" >>"$run/alarms.log"
pids+=("$(daemon_pid "$bin/sbxalarmagent")")
echo "alarm agent pid ${pids[3]} (log $run/alarms.log)"

# The web agent's starter returns once the daemon serves, and fails when it cannot.
: >"$run/webd.log"
if ! SBX_WEB_PORT=$web_port "$bin/sbxwebd" >>"$run/webd.log" 2>>"$run/webd.log"; then
  echo "the web agent did not start:"
  cat "$run/webd.log"
  exit 1
fi
pids+=("$(daemon_pid "$bin/sbxwebd")")
echo "web agent pid ${pids[4]} on TCP port $web_port (log $run/webd.log)"

# The host agent writes its objects after a start delay and a first scan (which spends 25 s
# on a machine without the ROM device): what to try is shown once snmpd answers with them. The
# processor rows are the last objects of the first creation that every machine has.
echo "waiting for the host agent's first objects (up to a minute)..."
served=""
for _ in $(seq 120); do
  kill -0 "${pids[2]}" 2>/dev/null || break
  answer=$(MIBS= /usr/bin/snmpget -v2c -c "$community" -On -t 1 -r 0 "127.0.0.1:$port" \
    1.3.6.1.4.1.94761.11.2.3.1.1.2.0 2>/dev/null || true)
  case "$answer" in *INTEGER*)
    served=yes
    break
    ;;
  esac
  sleep 0.5
done
if [ -z "$served" ]; then
  echo "the host agent's objects are not served; see $run/hostd.log and $run/peer.log"
  exit 1
fi

echo
echo "Group 11 of the host agent, and every group of the maker's subtree:"
echo "  snmpwalk -v2c -c $community -On 127.0.0.1:$port 1.3.6.1.4.1.94761.11"
echo "  snmpwalk -v2c -c $community -On 127.0.0.1:$port 1.3.6.1.4.1.94761"
echo
echo "In a browser:"
echo "  server home:        http://127.0.0.1:$web_port/"
echo "  web agent's pages:  http://127.0.0.1:$web_port/webagent/webagent/index.tpl"
echo "Log in with one of the accounts of $ext/vltwbsd.ini, e.g. administrator:"
echo "  grep '^Account=' $ext/vltwbsd.ini    (Account=<name>:<password>;<group>)"
echo "Press Ctrl-C to stop."
while kill -0 "${pids[0]}" 2>/dev/null; do sleep 1; done
