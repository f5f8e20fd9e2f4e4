#!/usr/bin/env bash
# Starts the suite under a private root (./run): snmpd on a free loopback port with the router
# module, the peer manager and the host agent. Once the host agent's objects are served, prints
# the snmpwalk commands that show them; Ctrl-C stops everything this script started.
# Usage: tools/run-suite.sh [build-dir]
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/$build/bin"
module="$top/$build/lib/sbxrouter.so"
run="$top/run"
export SBX_ROOT="$run/root"
mkdir -p "$SBX_ROOT/opt/veltra" "$SBX_ROOT/opt/veltra/foundation" \
  "$SBX_ROOT/var/spool/veltra/foundation/registry"
echo "suite root: $SBX_ROOT"

for d in sbxfdtnpeerd sbxhostd; do
  [ -x "$bin/$d" ] || { echo "not built: $bin/$d (run make first)"; exit 1; }
done
[ -f "$module" ] || { echo "not built: $module"; exit 1; }

# The web agent's own data files as the build left them: the compiled MIB, the data groups, the
# component ini and the server's own pages (with their eng/ message files).
[ -f "$top/$build/data/VltWebMib.bin" ] || { echo "not built: $top/$build/data/VltWebMib.bin"; exit 1; }
mkdir -p "$SBX_ROOT/opt/veltra/webagent"
cp -r "$top/$build/data/"* "$SBX_ROOT/opt/veltra/webagent/"
# The settings hold the first accounts' passwords: only their owner reads them.
chmod 600 "$SBX_ROOT/opt/veltra/webagent/vltwbsd.ini"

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

# Our own snmpd.conf: Debian's stock file hides the enterprise subtree and has no write
# community. The daemons read the same file (SNMPCONFPATH) and reach snmpd through SBX_SNMP_PEER.
cat >"$snmp/snmpd.conf" <<CONF
rocommunity $community 127.0.0.1
rwcommunity ${community}rw 127.0.0.1
sysName sbx-run
agentXSocket $snmp/agentx
dontLogTCPWrappersConnects yes
dlmod sbxrouter $module
CONF

pids=()
stop_all() {
  trap - INT TERM EXIT
  echo
  echo "stopping..."
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do
    # The peer withdraws its subtrees a second apart before it ends.
    for _ in $(seq 150); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$p" 2>/dev/null || true
  done
  echo "stopped"
}
trap stop_all INT TERM EXIT

# The daemons fork and their starters exit: find the daemon by its program file and by our
# SBX_ROOT in its environment, so that nothing else is ever touched.
daemon_pid() {
  local exe=$1
  for _ in $(seq 100); do
    for d in /proc/[0-9]*; do
      [ "$(readlink "$d/exe" 2>/dev/null)" = "$exe" ] || continue
      tr '\0' '\n' <"$d/environ" 2>/dev/null | grep -qx "SBX_ROOT=$SBX_ROOT" || continue
      echo "${d#/proc/}"
      return 0
    done
    sleep 0.05
  done
  echo "no $exe running; see the logs in $run" >&2
  return 1
}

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

# Until the web agent exists, the web server library runs in its test host on port 2301.
web=""
if [ ! -x "$bin/sbxwebd" ] && [ -x "$bin/wbso_testhost" ]; then
  # The installed vltwbsd.ini holds the first accounts' passwords: only its owner may read it.
  ext="$SBX_ROOT/opt/veltra/webagent"
  mkdir -p "$ext"
  [ -f "$ext/vltwbsd.ini" ] || install -m 0600 "$top/data/vltwbsd.ini" "$ext/vltwbsd.ini"
  "$bin/wbso_testhost" -d '<i>' -x "$ext" >"$run/wbso_testhost.log" 2>&1 &
  pids+=($!)
  web="http://127.0.0.1:2301/default.htm (log in at /vltlogin.htm)"
  echo "web server test host pid $! (log $run/wbso_testhost.log)"
fi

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
[ -n "$web" ] && echo "Web server: $web"
echo "Press Ctrl-C to stop."
while kill -0 "${pids[0]}" 2>/dev/null; do sleep 1; done
