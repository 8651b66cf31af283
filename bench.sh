#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks and runs each; they print figures only.
# SONBREL_BENCH_QUICK=1 runs each through once, briefly (as the tests do).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
bash scripts/install-deps.sh "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
bash scripts/pipewire-alsa.sh build-deps/pipewire-alsa
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)"
# The benchmarks are the programs built from bench/*_bench.cpp and the scripts bench/*_bench.py
# (each run through a wrapper beside the programs), nothing else in that folder.
for source in bench/*_bench.cpp bench/*_bench.py; do
  name=$(basename "${source%.*}")
  echo "== $name"
  "build-bench/bench/$name"
done
