#!/usr/bin/env bash
# Builds the given presets one after the other, each at the lowest priority for CPU and disk
# so that it slows none of the tests running meanwhile, into build-<preset>.log, and leaves
# its exit status in build-<preset>.status when it ends. ./test.sh runs it in the background.
#   build-behind.sh PRESET...
cd "$(dirname "$0")/.."
for preset; do rm -f "build-$preset.status"; done
for preset; do
  status=0
  chrt --idle 0 ionice -c 3 cmake --build --preset "$preset" -j"$(nproc)" >"build-$preset.log" 2>&1 || status=$?
  echo "$status" >"build-$preset.status"
done
