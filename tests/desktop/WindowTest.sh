#!/usr/bin/env bash
# Starts the real program on a private X server and checks what the desktop uses to tie its window
# to the launcher: the window class named in the launcher, and the window icon, which must be the
# launcher's picture; then on a private Wayland compositor, where the application id the window
# gives must be the launcher's file name.
# Usage: WindowTest.sh SONBREL DESKTOP_FILE ICONTOOL ICON_PNG
set -euo pipefail
sonbrel=$1 desktop=$2 icontool=$3 icon=$4
source "$(dirname "$0")/../../scripts/private-window.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

start_window "$sonbrel" || fail "Xvfb did not start"
[ -n "$window" ] || { cat "$scratch/sonbrel.log"; fail "no Sonbrel window"; }

wm_class=$(xprop -id "$window" WM_CLASS | sed 's/^[^=]*= //')
expected_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
echo "WM_CLASS: $wm_class; launcher's StartupWMClass: $expected_class"
[ -n "$expected_class" ] || fail "launcher names no StartupWMClass"
[ "$wm_class" = "\"$expected_class\", \"$expected_class\"" ] || fail "window class does not match the launcher"

# _NET_WM_ICON holds width, height, then one ARGB value per pixel; write the first picture as a PPM.
xprop -id "$window" -notype -f _NET_WM_ICON 32c ' = $0+\n' _NET_WM_ICON | sed 's/^[^=]*= //' | tr ',' '\n' |
  awk 'NR == 1 { w = $1 } NR == 2 { h = $1; print "P3"; print w, h; print 255 }
       NR > 2 && NR <= 2 + w * h {
         if (int($1 / 16777216) != 255) { print "translucent pixel " NR - 3 > "/dev/stderr"; exit 1 }
         printf "%d %d %d\n", int($1 / 65536) % 256, int($1 / 256) % 256, $1 % 256 }' >"$scratch/icon.ppm" ||
  fail "window icon unreadable"
"$icontool" same "$scratch/icon.ppm" "$icon" || fail "window icon is not the launcher's picture"
echo "window class and icon match the launcher"

# What the window sends the compositor, from Wayland's own trace of the program's requests.
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
weston --backend=headless-backend.so --use-pixman --no-config --idle-time=0 --socket=wayland-window \
  >"$scratch/weston.log" 2>&1 &
pids+=($!)
for _ in $(seq 150); do [ -S "$XDG_RUNTIME_DIR/wayland-window" ] && break; sleep 0.1; done
[ -S "$XDG_RUNTIME_DIR/wayland-window" ] || { cat "$scratch/weston.log" >&2; fail "weston did not start"; }
env -u DISPLAY -u QT_QPA_PLATFORM WAYLAND_DISPLAY=wayland-window WAYLAND_DEBUG=client "$sonbrel" --no-midi \
  >"$scratch/wayland.log" 2>&1 &
pids+=($!)
app_id=
for _ in $(seq 300); do
  app_id=$(sed -n 's/.*xdg_toplevel@[0-9]*\.set_app_id("\([^"]*\)").*/\1/p' "$scratch/wayland.log" | head -1)
  [ -n "$app_id" ] && break
  sleep 0.1
done
launcher=$(basename "$desktop" .desktop)
echo "Wayland application id: $app_id; launcher: $launcher.desktop"
[ -n "$app_id" ] || { tail -20 "$scratch/wayland.log" >&2; fail "the window gave no application id"; }
[ "$app_id" = "$launcher" ] || fail "the window's application id does not name the launcher"
echo "application id matches the launcher"
