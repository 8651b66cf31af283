#!/usr/bin/env bash
# The manual page shows with `man -l` without a warning and names exactly the options that
# --help lists, so the two cannot drift apart.
# Usage: ManPageTest.sh SONBREL MANPAGE
set -uo pipefail
sonbrel=$1 page=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# An option is a word of its own that starts with - or --; "three-octave" is not one.
options() { grep -oE '(^|[^[:alnum:]-])--?[[:alpha:]][[:alnum:]-]*' | sed -E 's/^[^-]+//' | sort -u; }

help=$("$sonbrel" --help) || fail "--help: status $?"
# No hyphenation, so an option is never split at a line's end.
LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat man --nh --warnings -l "$page" >"$scratch/page" 2>"$scratch/warnings" ||
  fail "man -l: status $?: $(cat "$scratch/warnings")"
[ ! -s "$scratch/warnings" ] || fail "man -l warns: $(cat "$scratch/warnings")"
grep -q '^NAME' "$scratch/page" || fail "man -l shows no page: $(head -5 "$scratch/page")"

in_help=$(options <<<"$help")
in_page=$(options <"$scratch/page")
echo "--help: $(echo $in_help)"
echo "manual page: $(echo $in_page)"
[ -n "$in_help" ] || fail "found no option in --help: $help"
missing=$(comm -23 <(echo "$in_help") <(echo "$in_page"))
[ -z "$missing" ] || fail "the manual page lacks $(echo $missing)"
extra=$(comm -13 <(echo "$in_help") <(echo "$in_page"))
[ -z "$extra" ] || fail "the manual page names $(echo $extra), which --help does not list"
