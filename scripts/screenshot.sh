#!/usr/bin/env bash
# Retakes data/screenshot.png, the software-centre picture, from the real window of a build in
# build/ (run ./run.sh or ./test.sh first) on a private X server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh xvfb xdotool imagemagick
source scripts/private-window.sh
start_window ./build/sonbrel
[ -n "$window" ] || { cat "$scratch/sonbrel.log" >&2; exit 1; }
sleep 1 # let the first paint finish
import -window "$window" -strip "$scratch/shot.png"
convert "$scratch/shot.png" -strip -define png:compression-level=9 data/screenshot.png
identify data/screenshot.png
