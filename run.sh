#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts Sonbrel.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
bash scripts/install-deps.sh "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}"
# The release build without the tests, which need more packages.
cmake --preset release -DBUILD_TESTING=OFF >/dev/null
cmake --build --preset release -j"$(nproc)" --target sonbrel
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "sonbrel: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); run it under a virtual one: xvfb-run -a ./run.sh" >&2
  exit 1
fi
exec ./build/sonbrel "$@"
