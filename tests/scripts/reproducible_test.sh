#!/usr/bin/env bash
# scripts/reproducible where both builds fail (cmake stood in for on PATH by
# one that fails at once): it exits 1, keeps the clones and their logs, and
# its last line names where they are.
#   reproducible_test.sh PATH-TO-scripts/reproducible
set -uo pipefail
reproducible=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zk-reproducible-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/tmp"
printf '#!/bin/sh\necho "cmake stood in for: it fails" >&2\nexit 1\n' >"$scratch/bin/cmake"
chmod +x "$scratch/bin/cmake"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

PATH="$scratch/bin:$PATH" TMPDIR="$scratch/tmp" "$reproducible" >"$scratch/out" 2>"$scratch/err"
rc=$?
[ $rc = 1 ] || fail "it exited $rc with both builds failing"
last=$(tail -1 "$scratch/err")
kept=$(sed -n 's/.*the builds in \([^ ,]*\),.*/\1/p' <<<"$last")
logs=$(sed -n 's/.*their logs \([^ ]*\) and \([^ ]*\)$/\1 \2/p' <<<"$last")
[ -n "$kept" ] && [ -d "$kept" ] || fail "its last line names no folder that is there: $last"
[ -n "$logs" ] || fail "its last line names no logs: $last"
for log in $logs; do
  grep -q "cmake stood in for" "$log" 2>/dev/null || fail "$log is not there, or not the build's log"
done
exit $failed
