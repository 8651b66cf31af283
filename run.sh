#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts Sonbrel.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
bash scripts/install-deps.sh "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}"
# A release build without the tests, which need more packages, in a folder of its own so
# that it and ./test.sh never reconfigure each other's.
cmake --preset run >/dev/null
cmake --build --preset run -j"$(nproc)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "sonbrel: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); run it under a virtual one: xvfb-run -a ./run.sh" >&2
  exit 1
fi
exec ./build-run/sonbrel "$@"
