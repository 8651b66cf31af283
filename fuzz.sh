#!/usr/bin/env bash
# Installs what is missing, builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for the given seconds (default 60).
# Each target compares the product with a reference of its own and aborts on any
# disagreement; a crash or disagreement leaves its input in build-fuzz/findings/. The corpus
# grows in build-fuzz/corpus/ from the hand-made seeds in fuzz/seeds/.
#   ./fuzz.sh [seconds] [target...]     e.g. ./fuzz.sh 10 str_to_int_fuzz
set -euo pipefail
cd "$(dirname "$0")"
known=()
for f in fuzz/*_fuzz.cpp; do known+=("$(basename "$f" .cpp)"); done
usage() {
  echo "usage: ./fuzz.sh [seconds] [target...]   e.g. ./fuzz.sh 10 str_to_int_fuzz" >&2
  echo "targets: ${known[*]}" >&2
  exit "${1:-2}"
}
case ${1:-} in
  -h | --help) usage 0 ;;
esac
seconds=${1:-60}
shift || true
if ! [[ $seconds =~ ^[0-9]*[1-9][0-9]*$ ]]; then
  echo "fuzz.sh: '$seconds' is not a number of seconds (a whole number from 1); the seconds come first" >&2
  usage
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${known[@]}")
for t in "${targets[@]}"; do
  [[ " ${known[*]} " == *" $t "* ]] || { echo "fuzz.sh: no fuzz target '$t'" >&2; usage; }
done
source scripts/packages.sh
bash scripts/install-deps.sh "${BUILD_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)" --target "${targets[@]}"
status=0
for t in "${targets[@]}"; do
  bash fuzz/RunTarget.sh build-fuzz "$t" "$seconds" || status=1
done
exit $status
