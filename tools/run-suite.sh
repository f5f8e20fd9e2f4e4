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
