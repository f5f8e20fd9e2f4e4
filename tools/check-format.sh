#!/bin/sh
# check-format.sh [--fix] - every C++ file that git tracks must be as .clang-format lays it out.
# Without --fix, lists the files that are not and exits 1; with --fix, rewrites them in place.
set -u
cd "$(dirname "$0")/.."
fmt=$(command -v clang-format-14 || command -v clang-format) || { echo "clang-format not found"; exit 1; }
files=$(git ls-files '*.cc' '*.h')
if [ "${1:-}" = "--fix" ]; then
  echo "$files" | xargs "$fmt" -i
  exit 0
fi
bad=""
for f in $files; do
  "$fmt" --dry-run -Werror "$f" >/dev/null 2>&1 || bad="$bad $f"
done
if [ -n "$bad" ]; then
  echo "not formatted as .clang-format says (tools/check-format.sh --fix rewrites them):"
  for f in $bad; do echo "  $f"; done
  exit 1
fi
echo "format: every tracked C++ file matches .clang-format"
