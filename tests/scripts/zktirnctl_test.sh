#!/usr/bin/env bash
# scripts/zktirnctl as a script that reads its output sees it: a tool whose
# zktirn64.dll cannot load its import zksupt64.dll (a folder with the tool
# and zktirn64.dll alone), where Wine's loader has its own message. Wine's
# messages stay off standard error unless WINEDEBUG asks for them; the
# tool's own lines (in words) and its one JSON object (with --json) arrive.
#   zktirnctl_test.sh SCRIPTS-DIR BIN-DIR WINEPREFIX
set -uo pipefail
scripts=$1
bin=$2
prefix=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zk-zktirnctl-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin"
cp "$bin/zktirnctl.exe" "$bin/zktirn64.dll" "$scratch/bin/"
failed=0

# Each case: WINEDEBUG as the user set it (- for unset); the arguments; what
# standard error must hold (a regular expression, or "empty"); what it must
# not hold; what standard output must hold (likewise).
# expect WHAT FILE PATTERN: FILE is empty (PATTERN "empty") or holds PATTERN.
expect() {
  if [ "$3" = empty ]; then
    [ ! -s "$2" ] || { echo "FAIL: $1 is not empty:"; cat "$2"; failed=1; }
  elif ! grep -qE -- "$3" "$2"; then
    echo "FAIL: $1 lacks /$3/:"; cat "$2"; failed=1
  fi
}

cases=(
  "-|status --json|empty||\"missing\": \"zksupt64.dll\""
  "-|status|^zktirnctl: cannot load .*zktirn64.dll: its import zksupt64.dll|err:|empty"
  "err+module|status --json|err:module:import_dll Library zksupt64.dll||\"exitCode\": 3"
)
for case in "${cases[@]}"; do
  IFS='|' read -r debug args wanted unwanted output <<<"$case"
  unset_debug=(-u WINEDEBUG)
  set_debug=()
  [ "$debug" = - ] || { unset_debug=(); set_debug=(WINEDEBUG="$debug"); }
  # shellcheck disable=SC2086
  env "${unset_debug[@]}" ZK_BUILD_DIR="$scratch" ZK_PREFIX="$prefix" "${set_debug[@]}" "$scripts/zktirnctl" $args \
    >"$scratch/out" 2>"$scratch/err"
  rc=$?
  what="WINEDEBUG=$debug zktirnctl $args (exit $rc)"
  expect "$what: standard error" "$scratch/err" "$wanted"
  if [ -n "$unwanted" ] && grep -qE -- "$unwanted" "$scratch/err"; then
    echo "FAIL: $what: standard error holds /$unwanted/:"; cat "$scratch/err"; failed=1
  fi
  expect "$what: standard output" "$scratch/out" "$output"
  [ $rc = 3 ] || { echo "FAIL: $what: exit code $rc, not 3 (zktirn64.dll could not be loaded)"; failed=1; }
done
[ $failed = 1 ] || echo "zktirnctl: ${#cases[@]} cases: Wine's messages only when asked, the tool's own always"
exit $failed
