# Sourced: starts a private X server and the real program on it, and ends both on exit.
# After `start_window SONBREL`, DISPLAY is set, $scratch is a scratch folder and $window is the
# main window's id (empty when it never appeared; its output is in $scratch/sonbrel.log).
scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

start_window() {
  exec {displayfd}>"$scratch/display"
  Xvfb -displayfd "$displayfd" -nolisten tcp -screen 0 1024x768x24 >"$scratch/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 300); do [ -s "$scratch/display" ] && break; sleep 0.1; done
  [ -s "$scratch/display" ] || { cat "$scratch/xvfb.log" >&2; echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=:$(head -1 "$scratch/display")
  QT_QPA_PLATFORM=xcb "$1" >"$scratch/sonbrel.log" 2>&1 &
  pids+=($!)
  window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Sonbrel$' | head -1) || true
}
