#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite headless with CTest:
# once on the release build, once more under AddressSanitizer and UndefinedBehaviorSanitizer.
# Last, the fuzz targets built with clang run a few seconds each.
# SONBREL_SKIP_SANITIZE=1 or SONBREL_SKIP_FUZZ=1 leaves out those rounds (quicker local runs).
#
# On a machine of 8 cores or more, the rounds run side by side, each on a half of the cores
# of its own (everything a test starts stays on its half), so the cases that judge time run
# alone on their half as they would on a machine of that size. On fewer cores they run one
# after the other, the next round's tree building meanwhile at the lowest CPU priority
# (SCHED_IDLE), held while a case that judges time runs.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
sanitize=$([ "${SONBREL_SKIP_SANITIZE:-0}" = 1 ] && echo 0 || echo 1)
fuzz=$([ "${SONBREL_SKIP_FUZZ:-0}" = 1 ] && echo 0 || echo 1)
started=$SECONDS
since() { echo "($((SECONDS - started)) s since start)"; }
bash scripts/install-deps.sh "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_BUILD_PACKAGES[@]}"
# The tools the tests run (and the fuzz tree's compiler) install while the release tree
# builds; they are waited for before anything uses them. A failed build leaves apt to end
# by itself, never killed halfway.
later_packages=("${TEST_PACKAGES[@]}")
[ "$fuzz" = 0 ] || later_packages+=("${FUZZ_PACKAGES[@]}")
(bash scripts/install-deps.sh "${later_packages[@]}" && bash scripts/pipewire-alsa.sh build-deps/pipewire-alsa) \
  >build-test-packages.log 2>&1 &
installing=$!
await_packages() {
  local status=0
  wait "$installing" || status=$?
  cat build-test-packages.log
  [ "$status" = 0 ] || { echo "== installing the test packages failed $(since)" >&2; exit 1; }
}

# The cores this script may keep busy; everything below runs on them alone.
cpu_list() { local IFS=,; echo "$*"; }
mapfile -t cpus < <(python3 scripts/usable-cpus.py)
taskset -pc "$(cpu_list "${cpus[@]}")" $$ >/dev/null
side_by_side=0
if [ "$sanitize" = 1 ] && [ ${#cpus[@]} -ge 8 ] && [ "${SONBREL_ONE_ROUND_AT_A_TIME:-0}" != 1 ]; then
  side_by_side=1
fi

# CTest's -j for a round on N cores, and how many end-to-end cases of those that share the
# machine it runs at once (their RESOURCE_GROUPS in tests/CMakeLists.txt): each holds a
# display, a window manager, a sound server and the program, whose sound a neighbour too
# many makes a server's cycle miss.
# Sets round=(...) to those arguments of ctest.
round_args() {
  local cores=$1 resources=$PWD/$2 slots=$(($1 / 2))
  [ "$slots" -ge 2 ] || slots=2
  printf '{"version":{"major":1,"minor":0},"local":[{"e2e":[{"id":"0","slots":%d}]}]}\n' "$slots" >"$resources"
  round=(-j$((2 * cores)) --resource-spec-file "$resources")
}

echo "== release build $(since)"
# With the trees that need tools of their own. The benchmarks run once each, briefly, as
# tests of this round only: they measure a release build, and their paced-device case
# abandons a stalled sound-server handle on purpose, which the leak check would report.
cmake --preset release -DSONBREL_E2E=ON -DSONBREL_A11Y=ON -DSONBREL_BENCH=ON >/dev/null
cmake --build --preset release -j"${#cpus[@]}"
await_packages
echo "== test packages ready $(since)"
later_presets=()
[ "$sanitize" = 0 ] || later_presets+=(sanitize)
[ "$fuzz" = 0 ] || later_presets+=(fuzz)
[ "$sanitize" = 0 ] || cmake --preset sanitize -DSONBREL_E2E=ON -DSONBREL_A11Y=ON >/dev/null
[ "$fuzz" = 0 ] || cmake --preset fuzz >/dev/null

# Whether the tree of a preset built (scripts/build-behind.sh's status file); the end of its
# log when not.
build_ok() {
  [ "$(cat "build-$1.status")" = 0 ] && return 0
  echo "== the $1 build failed; the end of build-$1.log:" >&2
  tail -n 60 "build-$1.log" >&2
  return 1
}

# The sanitized round, then the fuzz targets, with their builds first; on the cores given.
later_rounds() {
  local cores=$1 preset
  echo "== the later trees build: ${later_presets[*]} $(since)"
  bash scripts/build-behind.sh "${later_presets[@]}"
  for preset in "${later_presets[@]}"; do build_ok "$preset" || return 1; done
  local status=0
  if [ "$sanitize" = 1 ]; then
    echo "== sanitizer tests (AddressSanitizer, UndefinedBehaviorSanitizer) $(since)"
    round_args "$cores" build-sanitize/ctest-resources.json
    ctest --preset sanitize "${round[@]}" "${ctest_args[@]}" || status=1
  fi
  if [ "$fuzz" = 1 ]; then
    echo "== fuzz targets, 3 s each (clang, AddressSanitizer, UndefinedBehaviorSanitizer) $(since)"
    ctest --preset fuzz -j"$cores" "${ctest_args[@]}" || status=1
  fi
  return $status
}
ctest_args=("$@")

if [ "$side_by_side" = 1 ]; then
  half=$((${#cpus[@]} / 2))
  first=$(cpu_list "${cpus[@]:0:half}")
  second=$(cpu_list "${cpus[@]:half}")
  # Its output waits in a file until the release round has printed all of its own.
  (
    taskset -pc "$second" "$BASHPID" >/dev/null
    later_rounds $((${#cpus[@]} - half))
  ) >build-later-rounds.log 2>&1 &
  later=$!
  trap 'kill "$later" 2>/dev/null || true' EXIT
  echo "== release tests on cores $first, the later rounds on cores $second $(since)"
  status=0
  round_args "$half" build/ctest-resources.json
  taskset -c "$first" ctest --preset release "${round[@]}" "$@" || status=1
  echo "== release round done; the later rounds, as they ran on cores $second: $(since)"
  later_status=0
  wait "$later" || later_status=1
  trap - EXIT
  cat build-later-rounds.log
  if [ "$status" != 0 ] || [ "$later_status" != 0 ]; then
    echo "== a round failed $(since)"
    exit 1
  fi
  echo "== all rounds passed $(since)"
  exit 0
fi

# One round after the other: the later rounds' trees build in the background meanwhile
# (scripts/build-behind.sh); a round's tests wait for its build and show the end of its log
# only when it failed. A round that fails ends the builds behind it.
await_build() {
  # Never left held by a test that was killed.
  kill -CONT -- -"$behind" 2>/dev/null || true
  while [ ! -f "build-$1.status" ]; do
    kill -0 "$behind" 2>/dev/null || { echo "== the background builds ended early" >&2; exit 1; }
    sleep 1
  done
  build_ok "$1" || exit 1
}
trap '[ -z "${behind:-}" ] || kill -- -"$behind" 2>/dev/null || true' EXIT
if [ ${#later_presets[@]} -gt 0 ]; then
  rm -f build-*.status
  # A process group of its own, so that the trap above ends its compilers too.
  setsid bash scripts/build-behind.sh "${later_presets[@]}" &
  behind=$!
  # The tests that judge time hold them meanwhile (scripts/hold-builds.sh).
  export SONBREL_BUILDS_BEHIND=$behind
fi

echo "== release tests $(since)"
# Twice the cores: the end-to-end cases mostly wait on real time (their properties in
# tests/CMakeLists.txt keep the timing cases alone).
round_args "${#cpus[@]}" build/ctest-resources.json
ctest --preset release "${round[@]}" "$@"

if [ "$sanitize" = 1 ]; then
  await_build sanitize
  echo "== sanitizer tests (AddressSanitizer, UndefinedBehaviorSanitizer) $(since)"
  round_args "${#cpus[@]}" build-sanitize/ctest-resources.json
  ctest --preset sanitize "${round[@]}" "$@"
fi

if [ "$fuzz" = 1 ]; then
  await_build fuzz
  echo "== fuzz targets, 3 s each (clang, AddressSanitizer, UndefinedBehaviorSanitizer) $(since)"
  ctest --preset fuzz -j"${#cpus[@]}" "$@"
fi
echo "== all rounds passed $(since)"
