#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite headless with CTest:
# once on the release build, once more under AddressSanitizer and UndefinedBehaviorSanitizer.
# SONBREL_SKIP_SANITIZE=1 leaves out the second round (quicker local runs).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
bash scripts/install-deps.sh "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
bash scripts/pipewire-alsa.sh build-deps/pipewire-alsa
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

echo "== release build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" "$@"

if [ "${SONBREL_SKIP_SANITIZE:-0}" != 1 ]; then
  echo "== sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer)"
  export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DSONBREL_SANITIZE=ON -DBUILD_TESTING=ON >/dev/null
  cmake --build build-sanitize -j"$jobs"
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs" "$@"
fi
