#!/usr/bin/env bash
# Runs one benchmark in its quick mode as a test: it must end well and print a line matching
# each pattern given (extended regular expressions). The figures themselves are never judged.
#   RunQuick.sh <benchmark> <pattern>...
set -uo pipefail
bench=$1
shift
out=$(SONBREL_BENCH_QUICK=1 "$bench")
status=$?
printf '%s\n' "$out"
if [ "$status" -ne 0 ]; then
  echo "FAIL: $(basename "$bench") exited with status $status" >&2
  exit 1
fi
for pattern in "$@"; do
  grep -Eq -- "$pattern" <<<"$out" || { echo "FAIL: no figures matching: $pattern" >&2; exit 1; }
done
