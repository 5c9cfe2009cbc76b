#!/usr/bin/env bash
# scripts/clean in a cache folder of its own, planted with the project's
# prefixes and with what must survive: folders of other names, a prefix that
# was never finished, a link to a folder elsewhere, and prefixes in use, each
# kept for its own reason, which the output must name. The seeded ones share
# the template's files by hard links, one of them with agent1, which stays:
# what clean says it freed must be what the cache's disk use fell by, and
# each prefix is listed with its own part alone. Exit status 0 when exactly
# the idle prefixes of the project's names went and the report is true.
#   clean_test.sh PATH-TO-scripts/clean
set -euo pipefail
clean=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zk-clean-test.XXXXXX")
server=$(mktemp -d /tmp/wine-zk-clean-test.XXXXXX)
program=
cleanup() {
  [ -z "$program" ] || kill "$program" 2>/dev/null || true
  rm -rf "$scratch" "$server"
}
trap cleanup EXIT
cache=$scratch/cache/zktirn
mkdir -p "$cache" "$scratch/elsewhere"
touch "$scratch/elsewhere/.ready"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# prefix NAME [unfinished]: a folder shaped like a prefix that scripts/wine-run made.
prefix() {
  mkdir -p "$cache/$1/drive_c/windows/system32"
  head -c 100000 /dev/zero >"$cache/$1/drive_c/system.reg"
  [ "${2:-}" = unfinished ] || touch "$cache/$1/.ready"
}
# link FROM TO FILE: TO's FILE a hard link to FROM's, as scripts/seed-machine copies system32.
link() { ln "$cache/$1/$3" "$cache/$2/$3"; }

gone=(wineprefix-0123456789ab wineprefix-0123456789ab-installer wineprefix-cccccccccccc.creating
      machine-template-wine-8.0 demo-prefix)
stays=(wineprefix-bbbbbbbbbbbb wineprefix-eeeeeeeeeeee wineprefix-notours agent1 other)
for name in "${gone[@]}" wineprefix-notours agent1 other; do
  prefix "$name"
done
prefix wineprefix-bbbbbbbbbbbb unfinished      # not made by wine-run, or not finished
ln -s "$scratch/elsewhere" "$cache/wineprefix-eeeeeeeeeeee"

# The template's system32: one file that demo-prefix and agent1 link to,
# one that demo-prefix alone links to.
system32=drive_c/windows/system32
head -c 1000000 /dev/zero >"$cache/machine-template-wine-8.0/$system32/everyone.dll"
head -c 2000000 /dev/zero >"$cache/machine-template-wine-8.0/$system32/demo.dll"
link machine-template-wine-8.0 demo-prefix "$system32/everyone.dll"
link machine-template-wine-8.0 agent1 "$system32/everyone.dll"
link machine-template-wine-8.0 demo-prefix "$system32/demo.dll"

# In use, each its own way: (name, how, the reason clean must give).
in_use=(
  "wineprefix-aaaaaaaaaaaa|a Wine server's keep-alive alone|only the Wine server's keep-alive runs in it, .* try again then"
  "wineprefix-ffffffffffff|a program in it|a program runs in it: sleep \\(pid [0-9]+\\); try again when it has ended"
  "wineprefix-dddddddddddd|its lock held, as scripts/wine-run holds it while it makes it|scripts/wine-run is making or starting it"
  "machine-template-wine-9.0|its lock held shared, as scripts/seed-machine holds it while it copies it|scripts/seed-machine is copying it"
)
# The server folders are where Wine puts them, named as Wine names them.
plant_server() {
  local id
  id=$(stat -c '%d %i' "$cache/$1" | awk '{ printf "%x-%x", $1, $2 }')
  mkdir -p "$server/server-$id"
  python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$server/server-$id/socket"
}
for case in "${in_use[@]}"; do
  IFS='|' read -r name how reason <<<"$case"
  prefix "$name"
  case "$how" in
    "a Wine server's keep-alive alone")
      plant_server "$name" ;;
    "a program in it")
      plant_server "$name"
      WINEPREFIX=$cache/$name sleep 300 &
      program=$! ;;
    "its lock held, as"*)
      exec 8>"$cache/$name.lock"
      flock 8 ;;
    "its lock held shared"*)
      exec 7>"$cache/$name.lock"
      flock -s 7 ;;
  esac
done

disk_use() { du -sB1 "$cache" | cut -f1; }
# freed OUTPUT: the bytes the summary line says.
freed() { sed -n 's/^clean: \(freed\|would free\) \([0-9.]*[KMG]\?\)B.*/\2/p' <<<"$1" | numfmt --from=iec; }

dry=$(XDG_CACHE_HOME=$scratch/cache "$clean" --dry-run)
for name in "${gone[@]}"; do
  [ -d "$cache/$name" ] || fail "--dry-run removed $name"
done
before=$(disk_use)
out=$(XDG_CACHE_HOME=$scratch/cache "$clean")
after=$(disk_use)
echo "$out"
for name in "${gone[@]}"; do
  [ ! -e "$cache/$name" ] || fail "$name is still there"
done
for name in "${stays[@]}"; do
  [ -e "$cache/$name" ] || fail "$name was removed"
done
[ -f "$scratch/elsewhere/.ready" ] || fail "the folder a link leads to lost its files"
[ -f "$cache/agent1/$system32/everyone.dll" ] || fail "agent1 lost the file it shares with the template"

for case in "${in_use[@]}"; do
  IFS='|' read -r name how reason <<<"$case"
  [ -d "$cache/$name" ] || fail "$name ($how) was removed"
  grep -qE "^  kept     $name \\($reason" <<<"$out" || fail "$name ($how) is not kept for its reason /$reason/"
done

# What it says it freed is what the disk use fell by, within the rounding of
# its figure (three digits); the dry run says the same.
said=$(freed "$out")
fell=$((before - after))
[ $((said * 100 > fell * 95 && said * 100 < fell * 105)) = 1 ] ||
  fail "it says it freed $said bytes; the cache's disk use fell by $fell"
[ "$(freed "$dry")" = "$said" ] || fail "--dry-run says it would free $(freed "$dry") bytes, the run $said"
# demo-prefix's own part: its system.reg and folders, not the template's files it links to.
own=$(sed -n 's/^  removed  demo-prefix (\([0-9.]*[KMG]\?\)B of its own)$/\1/p' <<<"$out" | numfmt --from=iec)
[ "${own:-0}" -gt 100000 ] && [ "$own" -lt 200000 ] || fail "demo-prefix listed with ${own:-no} bytes of its own, not about 120 KB"
grep -q "^clean: freed .*; ${#in_use[@]} kept, in use$" <<<"$out" || fail "the summary does not say how many were kept"
exit $failed
