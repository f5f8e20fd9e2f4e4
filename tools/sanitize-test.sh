#!/bin/sh
# sanitize-test.sh BUILD [TESTDIR...] - runs ctest over a sanitizer build: over each BUILD/TESTDIR
# given (tests/peer, tests/webserver/core, ...), or the whole tree without one. The daemons the
# tests start are watched too: every process writes its reports to BUILD/sanitizer-logs/, and
# any report there fails the run even when the test itself passed (a daemon's stderr is read by
# few tests).
set -u
build=$1
shift
[ $# -gt 0 ] || set -- ""
logs=$(cd "$build" && pwd)/sanitizer-logs
rm -rf "$logs" && mkdir -p "$logs"

export ASAN_OPTIONS="log_path=$logs/asan:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="log_path=$logs/ubsan:halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="log_path=$logs/tsan:halt_on_error=0:second_deadlock_stack=1"

rc=0
for sub in "$@"; do
  dir=$build/$sub
  # A folder that registers no test would pass silently: say so and fail.
  if [ -n "$sub" ] && ! ctest --test-dir "$dir" -N | grep -q "Total Tests: [1-9]"; then
    echo "no tests registered in $dir"
    rc=1
    continue
  fi
  ctest --test-dir "$dir" --output-on-failure -j "${JOBS:-$(nproc)}" || rc=1
done
# LeakSanitizer notes the threads it could not stop at a process's exit ("Unable to get
# registers from thread N"); a file of nothing but such notes is no report.
reports=$(for f in $(find "$logs" -type f -size +0 | sort); do
  grep -qv 'Unable to get registers from thread' "$f" && echo "$f"
done)
if [ -n "$reports" ]; then
  for f in $reports; do echo "==== $f"; cat "$f"; done
  echo "sanitizer reports found in $logs"
  rc=1
fi
exit $rc
