#!/usr/bin/env bash
# Retakes data/screenshot.png, the software-centre picture, from the real window of a build in
# build/ (run ./run.sh or ./test.sh first) on a private X server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh xvfb xdotool imagemagick
scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

exec {displayfd}>"$scratch/display"
Xvfb -displayfd "$displayfd" -nolisten tcp -screen 0 1024x768x24 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 300); do [ -s "$scratch/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$scratch/display")
QT_QPA_PLATFORM=xcb ./build/sonbrel >/dev/null 2>&1 &
pids+=($!)
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Sonbrel$' | head -1)
sleep 1 # let the first paint finish
import -window "$window" -strip "$scratch/shot.png"
convert "$scratch/shot.png" -strip -define png:compression-level=9 data/screenshot.png
identify data/screenshot.png
