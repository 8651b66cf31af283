#!/usr/bin/env bash
# Runs one built fuzz target for the given seconds on its corpus, seeds and dictionary, and
# prints what it found and its final stats. Fails when it found a fault, whose input then
# lies in <build>/findings/<target>/. Used by ./fuzz.sh and by the fuzz tree's tests.
#   RunTarget.sh <build dir> <target> <seconds>
set -uo pipefail
build=$1 t=$2 seconds=$3
source=$(cd "$(dirname "$0")" && pwd)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export LSAN_OPTIONS=suppressions=$source/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
corpus=$build/corpus/$t findings=$build/findings/$t log=$build/$t.log
mkdir -p "$corpus" "$findings"
extra=()
[ -f "$source/${t%_fuzz}.dict" ] && extra+=(-dict="$source/${t%_fuzz}.dict")
[ -d "$source/seeds/${t%_fuzz}" ] && extra+=("$source/seeds/${t%_fuzz}")
echo "== $t for ${seconds}s"
status=0
if ! "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" "${extra[@]}" 2>"$log"; then
  status=1
  echo "$t FOUND A FAULT; input kept in $findings/" >&2
fi
grep -E '^(DISAGREEMENT|==[0-9]+==ERROR|SUMMARY)' "$log"
grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' "$log" | awk '!seen[$0]++'
exit $status
