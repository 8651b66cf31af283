#!/usr/bin/env bash
# Runs a command with the builds that ./test.sh runs in the background (scripts/build-behind.sh,
# process group $SONBREL_BUILDS_BEHIND) stopped meanwhile, for a test that judges time: even at
# the lowest priority, a compiler beside it shifted notes and made JACK skip cycles.
#   hold-builds.sh COMMAND [ARG...]
group=${SONBREL_BUILDS_BEHIND:-}
if [ -n "$group" ]; then
  kill -STOP -- -"$group" 2>/dev/null || true
  trap 'kill -CONT -- -"$group" 2>/dev/null || true' EXIT
  trap 'exit 143' TERM INT
fi
"$@"
