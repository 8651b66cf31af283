#!/usr/bin/env bash
# Installs what is missing, builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for the given seconds (default 60).
# Each target compares the product with a reference of its own and aborts on any
# disagreement; a crash or disagreement leaves its input in build-fuzz/findings/. The corpus
# grows in build-fuzz/corpus/ from the hand-made seeds in fuzz/seeds/.
#   ./fuzz.sh [seconds] [target...]     e.g. ./fuzz.sh 10 str_to_int_fuzz
set -euo pipefail
cd "$(dirname "$0")"
seconds=${1:-60}
shift || true
source scripts/packages.sh
bash scripts/install-deps.sh "${BUILD_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
export QT_QPA_PLATFORM=offscreen
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONBREL_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for t in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$t findings=build-fuzz/findings/$t
  mkdir -p "$corpus" "$findings"
  extra=()
  [ -f "fuzz/${t%_fuzz}.dict" ] && extra+=(-dict="fuzz/${t%_fuzz}.dict")
  [ -d "fuzz/seeds/${t%_fuzz}" ] && extra+=("fuzz/seeds/${t%_fuzz}")
  echo "== $t for ${seconds}s"
  if ! build-fuzz/fuzz/"$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$findings/" \
      "$corpus" "${extra[@]}" 2>build-fuzz/"$t".log; then
    status=1
    echo "$t FOUND A FAULT; input kept in $findings/" >&2
  fi
  grep -E '^(DISAGREEMENT|==[0-9]+==ERROR|SUMMARY)' build-fuzz/"$t".log || true
  grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' build-fuzz/"$t".log | awk '!seen[$0]++' || true
done
exit $status
