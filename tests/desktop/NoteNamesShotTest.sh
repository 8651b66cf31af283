#!/usr/bin/env bash
# The window as scripts/screenshot.sh takes it, pixel for pixel: without note names it is
# data/screenshot.png, also when the settings file is damaged; with them it is
# tests/desktop/note-names.png. Each start has a configuration folder of its own.
# Usage: NoteNamesShotTest.sh SONBREL
set -euo pipefail
sonbrel=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/private-window.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

# shot NAME SETTINGS-CONTENT: the window started with that settings file ("-" for none).
shot() {
  export XDG_CONFIG_HOME=$scratch/config-$1
  mkdir -p "$XDG_CONFIG_HOME/sonbrel"
  [ "$2" = - ] || printf '%b' "$2" >"$XDG_CONFIG_HOME/sonbrel/sonbrel.conf"
  start_window "$sonbrel" || fail "Xvfb did not start"
  [ -n "$window" ] || { cat "$scratch/sonbrel.log"; fail "$1: no Sonbrel window"; }
  sleep 1 # the first paint, as scripts/screenshot.sh waits for it
  import -window "$window" -strip "$scratch/$1.png"
}

# same NAME REFERENCE: how many pixels differ, nothing when none does.
same() {
  local differ
  differ=$(compare -metric AE "$scratch/$1.png" "$2" null: 2>&1) || true
  [ "$differ" = 0 ] || { cp "$scratch/$1.png" "${KEEP_SHOTS:-$scratch}/" 2>/dev/null || true; fail "$1: $differ pixels differ from $2"; }
  echo "$1: equals $(basename "$2")"
}

shot first-start -
same first-start "$here/../../data/screenshot.png"
shot names-on '[General]\nShowNoteNames=true\n'
same names-on "$here/note-names.png"
shot damaged '\xff\xfe[General\x00ShowNoteNames=\x01tru\n\n=['
same damaged "$here/../../data/screenshot.png"
shot names-off '[General]\nShowNoteNames=false\n'
same names-off "$here/../../data/screenshot.png"
