#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite headless with CTest:
# once on the release build, once more under AddressSanitizer and UndefinedBehaviorSanitizer.
# Last, the fuzz targets built with clang run a few seconds each.
# SONBREL_SKIP_SANITIZE=1 or SONBREL_SKIP_FUZZ=1 leaves out those rounds (quicker local runs).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
bash scripts/install-deps.sh "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
bash scripts/pipewire-alsa.sh build-deps/pipewire-alsa
jobs=$(nproc)

echo "== release build"
# With the trees that need tools of their own. The benchmarks run once each, briefly, as
# tests of this round only: they measure a release build, and their paced-device case
# abandons a stalled sound-server handle on purpose, which the leak check would report.
cmake --preset release -DSONBREL_E2E=ON -DSONBREL_A11Y=ON -DSONBREL_BENCH=ON >/dev/null
cmake --build --preset release -j"$jobs"
ctest --preset release -j"$jobs" "$@"

if [ "${SONBREL_SKIP_SANITIZE:-0}" != 1 ]; then
  echo "== sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer)"
  cmake --preset sanitize -DSONBREL_E2E=ON -DSONBREL_A11Y=ON >/dev/null
  cmake --build --preset sanitize -j"$jobs"
  ctest --preset sanitize -j"$jobs" "$@"
fi

if [ "${SONBREL_SKIP_FUZZ:-0}" != 1 ]; then
  echo "== fuzz targets, 3 s each (clang, AddressSanitizer, UndefinedBehaviorSanitizer)"
  bash scripts/install-deps.sh "${FUZZ_PACKAGES[@]}"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j"$jobs"
  ctest --preset fuzz -j"$jobs" "$@"
fi
