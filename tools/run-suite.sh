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
