#!/usr/bin/env bash
# --help lists --record and --no-midi and succeeds; a command line the program does not take gets one line
# on standard error and status 2, with no display needed for either.
# Usage: UsageTest.sh SONBREL
set -uo pipefail
sonbrel=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
unset DISPLAY WAYLAND_DISPLAY

help=$("$sonbrel" --help) || fail "--help: status $?"
grep -q -- "--record FILE.wav" <<<"$help" || fail "--help does not list --record: $help"
grep -q -- "--no-midi " <<<"$help" || fail "--help does not list --no-midi: $help"

for args in "--bogus" "--record" "--record=" "take.wav" "--record a.wav --record b.wav" "--no-midi=1" "--nomidi"; do
  # shellcheck disable=SC2086
  err=$("$sonbrel" $args 2>&1 >/dev/null)
  rc=$?
  [ "$rc" -eq 2 ] || fail "'$args': status $rc, expected 2 ($err)"
  [ "$(wc -l <<<"$err")" -eq 1 ] && [[ $err == *"usage: sonbrel"* ]] || fail "'$args': said '$err'"
  echo "'$args': $err"
done
