#!/usr/bin/env bash
# Checks that every C++ source follows .clang-format; prints what it would change and fails if
# anything. A table laid out by hand opts out with "// clang-format off" ... "// clang-format on".
#   scripts/check-format.sh         check
#   scripts/check-format.sh --fix   reformat in place
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(find app bench controls data engine fuzz measure platform sound tests -name '*.cpp' -o -name '*.h' | sort)
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "Not formatted as .clang-format asks; scripts/check-format.sh --fix reformats." >&2
  exit 1
fi
echo "${#files[@]} sources formatted as .clang-format asks"
