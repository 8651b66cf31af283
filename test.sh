#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite headless with CTest:
# once on the release build, once more under AddressSanitizer and UndefinedBehaviorSanitizer.
# Last, the fuzz targets built with clang run a few seconds each.
# SONBREL_SKIP_SANITIZE=1 or SONBREL_SKIP_FUZZ=1 leaves out those rounds (quicker local runs).
#
# The rounds overlap: while one round's tests run, the next round's tree builds at the lowest
# CPU priority (SCHED_IDLE), so it takes only what the tests leave idle, which is most of it
# while the end-to-end cases wait on real time; the cases that measure time still run alone
# as far as anything of normal priority goes.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
bash scripts/install-deps.sh "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
bash scripts/pipewire-alsa.sh build-deps/pipewire-alsa
jobs=$(nproc)
sanitize=$([ "${SONBREL_SKIP_SANITIZE:-0}" = 1 ] && echo 0 || echo 1)
fuzz=$([ "${SONBREL_SKIP_FUZZ:-0}" = 1 ] && echo 0 || echo 1)
started=$SECONDS
since() { echo "($((SECONDS - started)) s since start)"; }

# The later rounds' trees build in the background while the release tests run
# (scripts/build-behind.sh); a round's tests wait for its build and show the end of its log
# only when it failed. A round that fails ends the builds behind it.
await_build() {
  # Never left held by a test that was killed.
  kill -CONT -- -"$behind" 2>/dev/null || true
  while [ ! -f "build-$1.status" ]; do
    kill -0 "$behind" 2>/dev/null || { echo "== the background builds ended early" >&2; exit 1; }
    sleep 1
  done
  if [ "$(cat "build-$1.status")" != 0 ]; then
    echo "== the $1 build failed; the end of build-$1.log:" >&2
    tail -n 60 "build-$1.log" >&2
    exit 1
  fi
}
trap '[ -z "${behind:-}" ] || kill -- -"$behind" 2>/dev/null || true' EXIT

echo "== release build $(since)"
# With the trees that need tools of their own. The benchmarks run once each, briefly, as
# tests of this round only: they measure a release build, and their paced-device case
# abandons a stalled sound-server handle on purpose, which the leak check would report.
cmake --preset release -DSONBREL_E2E=ON -DSONBREL_A11Y=ON -DSONBREL_BENCH=ON >/dev/null
cmake --build --preset release -j"$jobs"

behind_presets=()
if [ "$sanitize" = 1 ]; then
  cmake --preset sanitize -DSONBREL_E2E=ON -DSONBREL_A11Y=ON >/dev/null
  behind_presets+=(sanitize)
fi
if [ "$fuzz" = 1 ]; then
  bash scripts/install-deps.sh "${FUZZ_PACKAGES[@]}"
  cmake --preset fuzz >/dev/null
  behind_presets+=(fuzz)
fi
if [ ${#behind_presets[@]} -gt 0 ]; then
  rm -f build-*.status
  # A process group of its own, so that the trap above ends its compilers too.
  setsid bash scripts/build-behind.sh "${behind_presets[@]}" &
  behind=$!
  # The tests that judge time hold them meanwhile (scripts/hold-builds.sh).
  export SONBREL_BUILDS_BEHIND=$behind
fi

echo "== release tests $(since)"
# Twice the cores: the end-to-end cases mostly wait on real time (their properties in
# tests/CMakeLists.txt keep two at most beside each other, and the timing cases alone).
ctest --preset release -j$((2 * jobs)) "$@"

if [ "$sanitize" = 1 ]; then
  await_build sanitize
  echo "== sanitizer tests (AddressSanitizer, UndefinedBehaviorSanitizer) $(since)"
  ctest --preset sanitize -j$((2 * jobs)) "$@"
fi

if [ "$fuzz" = 1 ]; then
  await_build fuzz
  echo "== fuzz targets, 3 s each (clang, AddressSanitizer, UndefinedBehaviorSanitizer) $(since)"
  ctest --preset fuzz -j"$jobs" "$@"
fi
echo "== all rounds passed $(since)"
