#!/bin/sh
# sanitize-test.sh BUILD [TESTDIR] - runs ctest over a sanitizer build (BUILD/TESTDIR, default the
# whole tree). The daemons the tests start are watched too: every process writes its reports to
# BUILD/sanitizer-logs/, and any report there fails the run even when the test itself passed
# (a daemon's stderr is read by few tests).
set -u
build=$1
dir=$build/${2:-}
logs=$(cd "$build" && pwd)/sanitizer-logs
rm -rf "$logs" && mkdir -p "$logs"

export ASAN_OPTIONS="log_path=$logs/asan:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="log_path=$logs/ubsan:halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="log_path=$logs/tsan:halt_on_error=0:second_deadlock_stack=1"

ctest --test-dir "$dir" --output-on-failure -j "${JOBS:-$(nproc)}"
rc=$?
reports=$(find "$logs" -type f -size +0 | sort)
if [ -n "$reports" ]; then
  for f in $reports; do echo "==== $f"; cat "$f"; done
  echo "sanitizer reports found in $logs"
  rc=1
fi
exit $rc
